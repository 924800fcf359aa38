/*
 * Writes each backup record as JSON for the interface through JsonWriter's chained calls. A
 * Destination nests its Last, the page nests its destination list, and a restore result nests its
 * Header.
 */
#include "backup/backup_records.hpp"

#include "base/text.hpp"

namespace quorva {

void write_json(JsonWriter& out, const Last& last) {
  out.begin_object()
      .field("at", last.at)
      .field("hash", last.hash)
      .field("file", last.file)
      .field("error", last.error)
      .end_object();
}

void write_json(JsonWriter& out, const Destination& destination) {
  out.begin_object()
      .field("place", place_text(destination.place))
      .field("root", destination.root)
      .field("folder", destination.folder)
      .key("last");
  write_json(out, destination.last);
  out.end_object();
}

void write_json(JsonWriter& out, const BackupRun& run) {
  out.begin_object().key("written").begin_array();
  for (const std::string& root : run.written)
    out.value(root);
  out.end_array().key("unchanged").begin_array();
  for (const std::string& root : run.unchanged)
    out.value(root);
  out.end_array().key("failed").begin_array();
  for (const auto& [root, message] : run.failed)
    out.begin_array().value(root).value(valid_utf8(message)).end_array();
  out.end_array().end_object();
}

void write_json(JsonWriter& out, const BackupPage& page) {
  out.begin_object().field("hasPassword", page.has_password);
  write_list(out.key("destinations"), page.destinations)
      .field("folder", page.folder)
      .field("driveFound", page.drive_found)
      .field("keepDays", page.keep_days)
      .end_object();
}

void write_json(JsonWriter& out, const Header& header) {
  // The header goes out as JSON already formed by header_json, not rebuilt field by field.
  out.raw(header_json(header));
}

void write_json(JsonWriter& out, const RestoreResult& result) {
  out.begin_object().key("header");
  write_json(out, result.header);
  out.field("kept", result.kept).end_object();
}

}  // namespace quorva
