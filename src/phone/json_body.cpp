/*
 * Checks a request's content type and parses its body with nlohmann::json, using the parser
 * callback to refuse deep nesting and repeated keys during the parse. BodyFields then reads single
 * members by key. Each of its readers turns a missing or mistyped member into a 422 refusal that
 * names the key.
 */
#include "phone/json_body.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "base/result.hpp"
#include "base/text.hpp"

namespace quorva {
namespace {

// A phone's records are flat: an object holding one list.
constexpr int kMaxDepth = 32;

// Thrown from the parser callback to carry a refusal out of parse. It is caught apart from the
// library's own exceptions.
struct Refused {
  BodyRefusal refusal;
};

BodyRefusal shape(std::string reason) {
  return {422, std::move(reason)};
}

bool is_json_type(std::string_view content_type) {
  // Keeps the media type before any parameters, trimmed and lowercased: "Application/JSON;
  // charset=utf-8" becomes "application/json".
  const std::string type = lower_ascii(trim_blanks(content_type.substr(0, content_type.find(';'))));
  if (type == "application/json") return true;
  const auto slash = type.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string_view subtype = std::string_view(type).substr(slash + 1);
  // The subtype needs at least one character before "+json", so "ld+json" passes while a bare
  // "+json" is refused. A second slash or a blank inside the type also refuses.
  return subtype.size() > 5 && subtype.ends_with("+json") && subtype.find('/') == std::string_view::npos &&
         type.find_first_of(" \t") == std::string::npos;
}

std::expected<std::int64_t, BodyRefusal> as_integer(const nlohmann::json& value, std::string_view key) {
  // Non-negative integers are reported as unsigned and are taken only up to the int64 maximum, so
  // 2^63 falls through to the refusal. Floats match neither branch.
  if (value.is_number_integer() && value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::unexpected(shape(fmt::format("{} must be a whole number.", key)));
}

}  // namespace

std::expected<nlohmann::json, BodyRefusal> read_json_body(std::string_view content_type,
                                                          std::string_view body) {
  if (!is_json_type(content_type))
    return std::unexpected(BodyRefusal{415, "Send the body as JSON (Content-Type: application/json)."});
  // One set of seen keys per open object, pushed and popped with its start and end. The same key
  // in two different objects is allowed, but not twice in one object.
  std::vector<std::set<std::string>> keys;
  auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth)
      throw Refused{shape("The body is nested too deeply.")};
    if (event == Event::object_start) keys.emplace_back();
    if (event == Event::object_end && !keys.empty()) keys.pop_back();
    if (event == Event::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      throw Refused{shape(fmt::format("The body gives {} twice.", parsed.get<std::string>()))};
    return true;
  };
  nlohmann::json value;
  try {
    // A Refused thrown mid-parse, or a syntax error, skips the assignment, so value is never used
    // half-built.
    value = nlohmann::json::parse(body.begin(), body.end(), check);
  } catch (const Refused& refused) {
    return std::unexpected(refused.refusal);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(BodyRefusal{400, "The body is not valid JSON."});
  }
  // Any JSON value parses, so a top-level list, string or number is refused here.
  if (!value.is_object()) return std::unexpected(shape("The body must be a JSON object."));
  return value;
}

const nlohmann::json* BodyFields::member(std::string_view key) const {
  auto it = object_.find(key);
  // find on a non-object yields end, so every key of a non-object reads as missing.
  return it == object_.end() ? nullptr : &*it;
}

std::expected<std::int64_t, BodyRefusal> BodyFields::integer(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr) return std::unexpected(shape(fmt::format("{} is missing.", key)));
  return as_integer(*value, key);
}

std::expected<std::int64_t, BodyRefusal> BodyFields::integer_or(std::string_view key,
                                                                std::int64_t fallback) const {
  const auto* value = member(key);
  // Only absence takes the fallback; a present null is still refused as not a whole number.
  if (value == nullptr) return fallback;
  return as_integer(*value, key);
}

std::expected<std::string, BodyRefusal> BodyFields::text(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr) return std::unexpected(shape(fmt::format("{} is missing.", key)));
  if (!value->is_string()) return std::unexpected(shape(fmt::format("{} must be text.", key)));
  return value->get<std::string>();
}

std::expected<std::string, BodyRefusal> BodyFields::text_or(std::string_view key,
                                                            std::string_view fallback) const {
  // A present null goes on to text and is refused, unlike in nullable_text.
  if (member(key) == nullptr) return std::string(fallback);
  return text(key);
}

std::expected<std::optional<std::string>, BodyRefusal> BodyFields::nullable_text(std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(shape(fmt::format("{} must be text or null.", key)));
  return value->get<std::string>();
}

std::expected<std::vector<std::int64_t>, BodyRefusal> BodyFields::integers_or_empty(
    std::string_view key) const {
  const auto* value = member(key);
  if (value == nullptr) return std::vector<std::int64_t>{};
  if (!value->is_array())
    return std::unexpected(shape(fmt::format("{} must be a list of whole numbers.", key)));
  std::vector<std::int64_t> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    auto number = as_integer(item, key);
    // One bad element refuses the whole list, naming the list's key rather than the element.
    if (!number) return std::unexpected(shape(fmt::format("{} must be a list of whole numbers.", key)));
    out.push_back(*number);
  }
  return out;
}

}  // namespace quorva
