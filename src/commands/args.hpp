#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/roles.hpp"

// Decoding a command's JSON arguments by kind. No value is converted from one JSON type to another;
// a refusal carries the reason that follows "invalid args `{key}` for command `{name}`: ".
namespace quorva::args {

// The members of a JSON object, and the first member name its text gave twice. The note is kept
// beside the members, never as one of them, so no member a caller sends can pass for it.
template <class Key, class Value, class... Rest>
class MemberMap : public std::map<Key, Value, Rest...> {
 public:
  using std::map<Key, Value, Rest...>::map;
  std::optional<Key> repeated;
};

using Json = nlohmann::basic_json<MemberMap>;
// The reason a value was refused.
using Reason = std::string;

// A top-level member whose text the reader refused, and why.
struct BrokenMember {
  std::string key;
  Reason reason;
};

// A parsed argument payload. When a top-level member can't be read (a text holding a lone surrogate
// or bytes that are not UTF-8, a value nested more than 100 levels deep), root holds the members read
// before it and broken names it; any other text that is not JSON gives a null root (every required
// argument then counts as missing).
struct Payload {
  Json root;
  std::optional<BrokenMember> broken;
  // Top-level texts long enough to matter (a whole file as a data URL), left where the payload's text
  // holds them; their members in root hold a stand-in. Only parse_arguments fills it.
  std::map<std::string, std::string_view, std::less<>> long_texts;
};

Payload parse_payload(std::string_view text);
// parse_payload for a command's arguments: long top-level texts stay in text, which must outlive the
// result, rather than being copied into the tree.
Payload parse_arguments(std::string_view text);
// The name of the first member given twice in this object, if any.
std::optional<std::string> duplicate_key(const Json& object);

// What the value is, for refusals: "string \"7\"", "floating point `5.5`", "null", "a map", ...
std::string describe(const Json& value);
// The value as JSON text, shortened for a refusal.
std::string quoted(const Json& value);
// "invalid type: {what was found}, expected {expected}".
Reason invalid_type(const Json& found, std::string_view expected);

std::expected<std::string, Reason> text(const Json& value);
std::expected<std::int64_t, Reason> integer(const Json& value);
std::expected<bool, Reason> flag(const Json& value);
std::expected<Kind, Reason> person_kind(const Json& value);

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
