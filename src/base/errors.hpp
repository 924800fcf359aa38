// base: what every module uses that knows no database: errors, checks, dates, clock, formatting, JSON.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace quorva {

class DbError;

// Why a second copy of the program may not start: the first has the data open.
inline constexpr std::string_view kAlreadyRunning =
    "Quorva is already running on this PC (another copy has its data folder open)";

// One input problem: the field the interface shows it beside, and the sentence shown.
struct Problem {
  std::string field;
  std::string message;
  bool operator==(const Problem&) const = default;
};

// What every command answers on failure: problems beside inputs, or one message under the form.
class AppError {
 public:
  // An error of kind "invalid" holding the problems in the order given.
  static AppError invalid(std::vector<Problem> problems);
  // An error of kind "failed" with one message.
  static AppError failed(std::string message);
  // A failure of the database library or the operating system rather than of a rule: the phone
  // server answers it as "try again later", so that a phone keeps its record.
  static AppError fault(std::string message);
  // A database-layer error as the user sees it: App gives its inner error, the others their text
  // as a fault.
  static AppError from(const DbError& error);
  // Lets module code pass a database error straight on (TRY) where an AppError is returned.
  AppError(const DbError& error);  // NOLINT(google-explicit-constructor)

  bool is_invalid() const { return invalid_; }
  bool is_fault() const { return fault_; }
  const std::vector<Problem>& problems() const { return problems_; }
  const std::string& message() const { return message_; }
  // "field: message; field: message" for Invalid, the message for Failed.
  std::string text() const;
  // {"kind":"invalid","problems":[["field","message"],...]} or {"kind":"failed","message":"..."}.
  std::string to_json() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError() = default;
  bool invalid_ = false;
  bool fault_ = false;
  std::vector<Problem> problems_;
  std::string message_;
};

// The problems one validation collects; the first message given for a field wins.
class FieldErrors {
 public:
  void add(std::string_view field, std::string message);
  void add_str(std::string_view field, std::string_view message) { add(field, std::string(message)); }
  bool empty() const { return problems_.empty(); }
  bool has(std::string_view field) const { return fields_.contains(field); }
  const std::vector<Problem>& problems() const { return problems_; }
  // Invalid with the collected problems.
  AppError to_error() const { return AppError::invalid(problems_); }

 private:
  // Lets the set be searched with a string_view, without a copy per look-up.
  struct FieldHash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  std::vector<Problem> problems_;
  // The fields that already have a problem: an input of many parts adds one per part, and a scan of
  // the list per add would grow with the square of the parts.
  std::unordered_set<std::string, FieldHash, std::equal_to<>> fields_;
};

// Why the database file can't be written: the file or its folder refuses writing, or the disk is full
// or failing.
enum class DiskFault { ReadOnly, Full, Failing };

// The database layer's error.
class DbError {
 public:
  struct Sql {
    std::string message;
  };
  struct WrongKey {};
  struct TooNew {
    std::int64_t found;
    std::int64_t known;
  };
  struct App {
    AppError error;
  };
  // The file at path can't be written (or read, when reading), for the reason given.
  struct Disk {
    DiskFault fault;
    std::string path;
    bool reading = false;
  };
  // Another process has the database file open.
  struct InUse {};

  static DbError sql(std::string message) { return DbError(Sql{std::move(message)}); }
  static DbError wrong_key() { return DbError(WrongKey{}); }
  static DbError too_new(std::int64_t found, std::int64_t known) { return DbError(TooNew{found, known}); }
  static DbError disk(DiskFault fault, std::string path, bool reading = false) {
    return DbError(Disk{fault, std::move(path), reading});
  }
  static DbError in_use() { return DbError(InUse{}); }
  // Module code stops a transaction with a message for the user this way (also implicitly, by TRY).
  DbError(AppError error) : value_(App{std::move(error)}) {}  // NOLINT(google-explicit-constructor)

  const std::variant<Sql, WrongKey, TooNew, App, Disk, InUse>& value() const { return value_; }
  // The fault of a disk error; nothing for any other error.
  std::optional<DiskFault> disk_fault() const;
  // The display text: "database error: ...", the wrong-key and too-new sentences, the disk's trouble,
  // kAlreadyRunning, or the inner text.
  std::string text() const;
  // The variant's name with its fields, for diagnostics: "Sql", "WrongKey", "TooNew { found: 3, known: 2 }".
  std::string debug() const;

 private:
  template <class V>
  explicit DbError(V v) : value_(std::move(v)) {}
  std::variant<Sql, WrongKey, TooNew, App, Disk, InUse> value_;
};

// The operating system's text for an errno value.
std::string os_text(int err);

}  // namespace quorva
