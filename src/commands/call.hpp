#pragma once
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/errors.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "commands/args.hpp"

// The office command layer: one call as the shell delivers it, its arguments decoded on demand, and
// its answer.
namespace quorva {
struct AppState;
class AppHandle;
class Window;

// One command call as the shell delivers it: the name, the JSON object of arguments, and the context
// the page never sends.
struct CommandCall {
  std::string_view name;
  std::string_view payload;  // JSON text; should be an object
  AppHandle* app;
  Window* window;  // the window whose page sent the call; may be null outside the window
};

// How the page's call is answered.
struct CommandAnswer {
  enum class Kind {
    Ok,       // resolved: json is the result (a record, a list, a text or null)
    Err,      // rejected with an AppError: json is its JSON object
    Refused,  // rejected before the body ran: json is a JSON string of the plain refusal text
  };
  Kind kind;
  std::string json;
};

namespace commands {

// A call refused before its body ran: the plain text the page receives.
struct Refusal {
  std::string text;
};

// Why a call failed: refused before the body ran, or the body's own error.
struct CallError {
  CallError(Refusal r) : value(std::move(r)) {}        // NOLINT(google-explicit-constructor)
  CallError(AppError e) : value(std::move(e)) {}       // NOLINT(google-explicit-constructor)
  CallError(const DbError& e) : value(AppError(e)) {}  // NOLINT(google-explicit-constructor)
  std::variant<Refusal, AppError> value;
};

// A wrapper's outcome: the result's JSON text, or why it failed.
using CallResult = std::expected<std::string, CallError>;

// One call in progress: its context and its decoded-on-demand arguments.
class Call {
 public:
  Call(const CommandCall& call, std::shared_ptr<AppState> state, const args::Payload& payload)
      : call_(call), state_(std::move(state)), payload_(payload) {}

  AppState& state() const { return *state_; }
  AppHandle& app() const { return *call_.app; }
  Window* window() const { return call_.window; }

  std::expected<std::string, Refusal> text(std::string_view key) const { return required(key, args::text); }
  // A text argument read where the arguments hold it, without a copy (a whole file as a data URL); valid
  // while the call runs.
  std::expected<std::string_view, Refusal> text_view(std::string_view key) const;
  std::expected<std::int64_t, Refusal> integer(std::string_view key) const {
    return required(key, args::integer);
  }
  std::expected<bool, Refusal> flag(std::string_view key) const { return required(key, args::flag); }
  std::expected<std::optional<std::string>, Refusal> opt_text(std::string_view key) const {
    return optional(key, args::text);
  }
  std::expected<std::optional<std::int64_t>, Refusal> opt_integer(std::string_view key) const {
    return optional(key, args::integer);
  }
  // A record argument, read by its own decoder.
  template <class Decode>
  auto record(std::string_view key, Decode decode) const {
    return required(key, decode);
  }
  // A record argument that may be null or left out.
  template <class Decode>
  auto opt_record(std::string_view key, Decode decode) const {
    return optional(key, decode);
  }

 private:
  template <class Decode>
  auto required(std::string_view key, Decode decode) const
      -> std::expected<typename std::invoke_result_t<Decode, const args::Json&>::value_type, Refusal> {
    const args::Json* member = TRY(find(key));
    if (member == nullptr) return std::unexpected(refuse(key, missing(key)));
    auto value = decode(*member);
    if (!value) return std::unexpected(refuse(key, value.error()));
    return std::move(*value);
  }
  template <class Decode>
  auto optional(std::string_view key, Decode decode) const
      -> std::expected<std::optional<typename std::invoke_result_t<Decode, const args::Json&>::value_type>,
                       Refusal> {
    using T = typename std::invoke_result_t<Decode, const args::Json&>::value_type;
    const args::Json* member = TRY(find(key));
    if (member == nullptr || member->is_null()) return std::optional<T>{};
    auto value = decode(*member);
    if (!value) return std::unexpected(refuse(key, value.error()));
    return std::optional<T>(std::move(*value));
  }
  // The member under the key, or null when it was not sent. Past a broken text the payload's
  // remaining members are unknown, so a key not read before it is refused as well.
  std::expected<const args::Json*, Refusal> find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  Refusal refuse(std::string_view key, std::string_view reason) const;

  const CommandCall& call_;
  std::shared_ptr<AppState> state_;
  const args::Payload& payload_;
  // Long texts of the payload copied into JSON values for readers that take a value (see find).
  mutable std::map<std::string, args::Json, std::less<>> copied_;
};

// A result record written as JSON; each record type has a write_json overload.
template <class T>
std::string to_json(const T& record) {
  JsonWriter out;
  write_json(out, record);
  return out.take();
}

// The answer of a command that has no result.
inline std::string no_result() {
  return "null";
}

using Wrapper = CallResult (*)(Call&);

// One row of the command table.
struct CommandRow {
  std::string_view name;
  Wrapper run;
};

// The answer that refuses a call: the text, made valid UTF-8, as a JSON string.
CommandAnswer refused(std::string_view text);

// Runs the row's wrapper on the call and answers it. No exception leaves: one from a library becomes
// a refusal naming the command, so that every caller is answered and the program goes on.
CommandAnswer run_command(const CommandRow& row, const CommandCall& call, std::shared_ptr<AppState> state);

// The rows each subsystem contributes.
std::span<const CommandRow> centre_commands();
std::span<const CommandRow> signin_commands();
std::span<const CommandRow> years_commands();
std::span<const CommandRow> new_year_commands();
std::span<const CommandRow> students_commands();
std::span<const CommandRow> people_commands();
std::span<const CommandRow> plans_commands();
std::span<const CommandRow> holidays_commands();
std::span<const CommandRow> batches_commands();
std::span<const CommandRow> batches_page_commands();
std::span<const CommandRow> fees_commands();
std::span<const CommandRow> backup_commands();
std::span<const CommandRow> attendance_commands();
std::span<const CommandRow> salary_commands();
std::span<const CommandRow> checkin_commands();
std::span<const CommandRow> import_commands();
std::span<const CommandRow> phone_commands();
std::span<const CommandRow> whatsapp_commands();
std::span<const CommandRow> dashboard_commands();

}  // namespace commands
}  // namespace quorva
