/*
 * Declares the answer of backup_page and the write_json overloads that turn each backup record
 * into the JSON the office interface receives.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "backup/destinations.hpp"
#include "backup/restore.hpp"
#include "backup/sealed_file.hpp"
#include "backup/writer.hpp"
#include "base/json_out.hpp"

// The backup records as the office interface receives them.
namespace quorva {

// The answer of backup_page.
struct BackupPage {
  bool has_password = false;
  std::vector<Destination> destinations;
  std::optional<std::string> folder;
  std::optional<std::string> drive_found;
  // backup_page never sets this field, so the page always reports kKeepDays.
  int keep_days = kKeepDays;
};

void write_json(JsonWriter& out, const Last& last);
void write_json(JsonWriter& out, const Destination& destination);
void write_json(JsonWriter& out, const BackupRun& run);
void write_json(JsonWriter& out, const BackupPage& page);
void write_json(JsonWriter& out, const Header& header);
void write_json(JsonWriter& out, const RestoreResult& result);

}  // namespace quorva
