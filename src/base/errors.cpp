/*
 * Builds the error values that commands and the database layer return, and turns them into text
 * for people, JSON for the interface and a variant dump for diagnostics. An AppError is either
 * invalid, with per-field problems, or failed, and a failed one may be marked as a fault. A
 * DbError holds one of six cases, one of which carries an AppError back out through
 * AppError::from.
 */
#include "base/errors.hpp"

#include <system_error>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quorva {

AppError AppError::invalid(std::vector<Problem> problems) {
  AppError e;
  e.invalid_ = true;
  e.problems_ = std::move(problems);
  return e;
}

AppError AppError::failed(std::string message) {
  AppError e;
  e.message_ = std::move(message);
  return e;
}

AppError AppError::fault(std::string message) {
  // A fault is a failed error with the flag set, so its text and JSON look like those of any
  // failed message.
  AppError e = failed(std::move(message));
  e.fault_ = true;
  return e;
}

AppError AppError::from(const DbError& error) {
  // The App case returns the AppError it carries unchanged, keeping its kind. Every other case
  // becomes a fault holding the DbError's display text.
  if (const auto* app = std::get_if<DbError::App>(&error.value())) return app->error;
  return fault(error.text());
}

AppError::AppError(const DbError& error) : AppError(from(error)) {}

std::string AppError::text() const {
  if (!invalid_) return message_;
  std::string out;
  for (const auto& p : problems_) {
    if (!out.empty()) out += "; ";
    out += p.field + ": " + p.message;
  }
  return out;
}

std::string AppError::to_json() const {
  // Plain json sorts keys: "kind" before "message" and "problems", as the interface expects.
  nlohmann::json j;
  j["kind"] = invalid_ ? "invalid" : "failed";
  if (invalid_) {
    j["problems"] = nlohmann::json::array();
    for (const auto& p : problems_)
      j["problems"].push_back({p.field, p.message});
  } else {
    j["message"] = message_;
  }
  // Compact output; invalid UTF-8 in a message is replaced instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FieldErrors::add(std::string_view field, std::string message) {
  // emplace reports false for a field already present, so a second message for that field is
  // dropped.
  if (!fields_.emplace(field).second) return;
  problems_.push_back({std::string(field), std::move(message)});
}

std::string DbError::text() const {
  struct Visitor {
    std::string operator()(const Sql& e) const { return "database error: " + e.message; }
    std::string operator()(const WrongKey&) const {
      return "this database can't be opened with this PC's key (wrong key, or not a Quorva database)";
    }
    std::string operator()(const TooNew& e) const {
      return fmt::format(
          "this database is from a newer version of Quorva (schema {}, this app knows {}). Update Quorva.",
          e.found, e.known);
    }
    std::string operator()(const App& e) const { return e.error.text(); }
    std::string operator()(const Disk& e) const {
      // A folder or file that refuses writing keeps the engine's own words: they send someone to the
      // right place already.
      if (e.fault == DiskFault::ReadOnly) return "database error: attempt to write a readonly database";
      // Example: Full, path "q.db", not reading gives "the disk is full, so q.db can't be
      // written".
      return fmt::format("the disk is {}, so {} can't be {}", e.fault == DiskFault::Full ? "full" : "failing",
                         e.path, e.reading ? "read" : "written");
    }
    std::string operator()(const InUse&) const { return std::string(kAlreadyRunning); }
  };
  return std::visit(Visitor{}, value_);
}

std::optional<DiskFault> DbError::disk_fault() const {
  if (const auto* disk = std::get_if<Disk>(&value_)) return disk->fault;
  return std::nullopt;
}

std::string DbError::debug() const {
  struct Visitor {
    // {:?} writes the message quoted and escaped.
    std::string operator()(const Sql& e) const { return fmt::format("Sql({:?})", e.message); }
    std::string operator()(const WrongKey&) const { return "WrongKey"; }
    std::string operator()(const TooNew& e) const {
      return fmt::format("TooNew {{ found: {}, known: {} }}", e.found, e.known);
    }
    std::string operator()(const App& e) const { return fmt::format("App({:?})", e.error.text()); }
    std::string operator()(const Disk& e) const {
      // Indexed by the enum's value, so this list must follow the order ReadOnly, Full, Failing.
      static constexpr std::string_view kFaults[] = {"ReadOnly", "Full", "Failing"};
      return fmt::format("Disk {{ fault: {}, path: {:?}, reading: {} }}", kFaults[static_cast<int>(e.fault)],
                         e.path, e.reading);
    }
    std::string operator()(const InUse&) const { return "InUse"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string os_text(int err) {
  return std::generic_category().message(err);
}

}  // namespace quorva
