/*
 * Instantiates the or_null and list_of templates for the basic value readers, so field tables can
 * name them as plain functions. Null gives an empty optional, and a list refuses any non-array and
 * stops at its first bad item.
 */
#include "commands/record_fields.hpp"

namespace quorva::args {

std::expected<std::optional<std::int64_t>, Reason> integer_or_null(const Json& value) {
  return or_null(value, integer);
}
std::expected<std::optional<std::string>, Reason> text_or_null(const Json& value) {
  return or_null(value, text);
}
std::expected<std::optional<bool>, Reason> flag_or_null(const Json& value) {
  return or_null(value, flag);
}
std::expected<std::vector<std::int64_t>, Reason> integer_list(const Json& value) {
  return list_of(value, integer);
}
std::expected<std::vector<std::string>, Reason> text_list(const Json& value) {
  return list_of(value, text);
}

}  // namespace quorva::args
