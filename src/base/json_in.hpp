#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading JSON that a caller sent or a file holds: the tree keeps note of a member name given twice
// (nlohmann's own reader keeps the last silently), and a text that breaks part-way names the top-level
// member it broke in.
namespace quorva::json_in {

// The members of a JSON object, and the first member name its text gave twice. The note is kept
// beside the members, never as one of them, so no member a caller sends can pass for it.
template <class Key, class Value, class... Rest>
class MemberMap : public std::map<Key, Value, Rest...> {
 public:
  using std::map<Key, Value, Rest...>::map;
  std::optional<Key> repeated;
};

using Json = nlohmann::basic_json<MemberMap>;

// A top-level member whose text the reader refused, and why.
struct BrokenMember {
  std::string key;
  std::string reason;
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

// Reads a payload or a file's JSON text.
Payload parse_payload(std::string_view text);
// parse_payload for a command's arguments: long top-level texts stay in text, which must outlive the
// result, rather than being copied into the tree.
Payload parse_arguments(std::string_view text);
// The name of the first member given twice in this object, if any.
std::optional<std::string> duplicate_key(const Json& object);

// The text cut to 40 bytes, between characters, with "…" where it was cut: a caller's text quoted in a
// refusal. A cut inside a character would make the whole refusal invalid UTF-8.
std::string short_text(std::string_view text);

// The value when it is a JSON integer that fits a signed 64-bit number. The reader keeps positive
// integers as unsigned, so those above the signed range are refused here.
template <class Value>
std::optional<std::int64_t> int64_of(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.template get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.template get<std::int64_t>();
  return std::nullopt;
}

}  // namespace quorva::json_in
