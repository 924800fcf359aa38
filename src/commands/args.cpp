#include "commands/args.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

namespace quorva::args {
namespace {

// Marks an object that had a member name twice; no real member name holds a NUL.
const std::string kDuplicateMarker("\0duplicate", 10);

// Builds the DOM like nlohmann's own parser, but remembers a repeated member name instead of
// silently keeping the last value.
class DomBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit DomBuilder(Json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    Json& object = *stack_.back();
    if (object.contains(name) && !object.contains(kDuplicateMarker)) object[kDuplicateMarker] = name;
    key_ = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
};

std::string shorten(std::string text) {
  constexpr std::size_t kMax = 40;
  if (text.size() > kMax) text = text.substr(0, kMax) + "…";
  return text;
}

}  // namespace

std::optional<Json> parse_payload(std::string_view text) {
  Json root;
  DomBuilder builder(root);
  try {
    if (!Json::sax_parse(text, &builder)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return root;
}

std::optional<std::string> duplicate_key(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(kDuplicateMarker);
  if (it == object.end()) return std::nullopt;
  return it->get<std::string>();
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::string:
      return fmt::format("string {}", shorten(value.dump()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "an unknown value";
  }
}

Reason invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::expected<std::string, Reason> text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::int64_t, Reason> integer(const Json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", n));
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::unexpected(invalid_type(value, "i64"));
}

std::expected<bool, Reason> flag(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// The kind's name: a string, or the one key of an object whose value is null (the JSON reader takes
// both forms).
static std::optional<std::string> kind_name(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return std::nullopt;
}

std::expected<Kind, Reason> person_kind(const Json& value) {
  auto name = kind_name(value);
  if (!name) return std::unexpected(invalid_type(value, "enum Kind"));
  auto kind = kind_from_text(*name);
  if (!kind)
    return std::unexpected(
        fmt::format("unknown variant {}, expected `teacher` or `staff`", shorten(Json(*name).dump())));
  return *kind;
}

std::expected<void, Reason> require_record(const Json& value, std::string_view record_name) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", record_name)));
  return {};
}

std::expected<void, Reason> refuse_duplicates(const Json& object) {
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
  if (it == object.end()) return std::string(fallback);
  return text(*it);
}

std::expected<std::optional<std::string>, Reason> member_opt_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  auto value = text(*it);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

}  // namespace quorva::args
