#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_in.hpp"

// Decoding a command's JSON arguments by kind. No value is converted from one JSON type to another;
// a refusal carries the reason that follows "invalid args `{key}` for command `{name}`: ".
namespace quorva::args {

// Arguments are read by the duplicate-aware JSON reader of base/.
using json_in::BrokenMember;
using json_in::duplicate_key;
using json_in::Json;
using json_in::parse_arguments;
using json_in::parse_payload;
using json_in::Payload;
// The reason a value was refused.
using Reason = std::string;

// What the value is, for refusals: "string \"7\"", "floating point `5.5`", "null", "a map", ...
std::string describe(const Json& value);
// The value as JSON text, shortened for a refusal.
std::string quoted(const Json& value);
// "invalid type: {what was found}, expected {expected}".
Reason invalid_type(const Json& found, std::string_view expected);

std::expected<std::string, Reason> text(const Json& value);
std::expected<std::int64_t, Reason> integer(const Json& value);
std::expected<bool, Reason> flag(const Json& value);

// A record member: required text, or a default when absent.
std::expected<std::string, Reason> member_text(const Json& object, std::string_view key);
std::expected<std::string, Reason> member_text_or(const Json& object, std::string_view key,
                                                  std::string_view fallback);
// A member that may be a text, null or absent.
std::expected<std::optional<std::string>, Reason> member_opt_text(const Json& object, std::string_view key);
// A record must be an object; the expectation reads "struct {name}".
std::expected<void, Reason> require_record(const Json& value, std::string_view record_name);
// The people records refuse a member given twice rather than keep the last one silently.
std::expected<void, Reason> refuse_duplicates(const Json& object);

}  // namespace quorva::args
