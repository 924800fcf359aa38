/*
 * Turns single JSON argument values into C++ values for the command layer and words the reasons
 * for refusing them. Each reader checks the JSON type exactly and never converts, so a string "7"
 * is refused where an integer is expected. describe and quoted render the offending value,
 * shortened, for the refusal text, which the call layer prefixes with the key and command name.
 * The member_ helpers look up one key in an object and hand its value to text.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace quorva::args {
namespace {

// Strings from the reader are valid UTF-8; a value built elsewhere may not be, and dump() would throw.
std::string dump(const Json& value) {
  // The output is compact, with no indentation; non-ASCII characters are kept as they are, and
  // invalid UTF-8 is replaced instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string:
      // A string is shown as its quoted JSON text, as in string "7", while numbers appear between
      // backticks.
      return fmt::format("string {}", json_in::short_text(dump(value)));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", dump(value));
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", dump(value));
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "an unknown value";
  }
}

std::string quoted(const Json& value) {
  return json_in::short_text(dump(value));
}

Reason invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::expected<std::string, Reason> text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::int64_t, Reason> integer(const Json& value) {
  // int64_of decides what fits in i64. An unsigned value it rejects gets an "invalid value" reason
  // that shows the number, rather than a type error.
  if (auto n = json_in::int64_of(value)) return *n;
  if (value.is_number_unsigned())
    return std::unexpected(
        fmt::format("invalid value: integer `{}`, expected i64", value.get<std::uint64_t>()));
  return std::unexpected(invalid_type(value, "i64"));
}

std::expected<bool, Reason> flag(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<void, Reason> require_record(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));
  return {};
}

std::expected<void, Reason> refuse_duplicates(const Json& object) {
  // Only the first duplicated key found is named.
  if (auto twice = duplicate_key(object)) return std::unexpected(fmt::format("duplicate field `{}`", *twice));
  return {};
}

std::expected<std::string, Reason> member_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return text(*it);
}

std::expected<std::string, Reason> member_text_or(const Json& object, std::string_view key,
                                                  std::string_view fallback) {
  auto it = object.find(key);
  // An absent key gives the fallback, but a present null or non-string value is still refused.
  if (it == object.end()) return std::string(fallback);
  return text(*it);
}

std::expected<std::optional<std::string>, Reason> member_opt_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  // Absent and null both mean no value, while any other non-string is refused.
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  auto value = text(*it);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

}  // namespace quorva::args
