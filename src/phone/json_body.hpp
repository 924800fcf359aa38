#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The phone server's JSON body reader: a body it can't take is refused with a status and a plain
// text before any handler runs.
namespace quorva {

// Why a body was refused: 415 for another content type, 400 for text that is not JSON (or not
// UTF-8), 422 for JSON of the wrong shape.
struct BodyRefusal {
  unsigned status = 400;
  std::string reason;
  bool operator==(const BodyRefusal&) const = default;
};

// The body as a JSON object. The content type must be application/json or */*+json; a key given twice
// in one object, or nesting deeper than a record ever needs, is refused.
[[nodiscard]] std::expected<nlohmann::json, BodyRefusal> read_json_body(std::string_view content_type,
                                                                        std::string_view body);

// The members of a body object, read by the record's own field rules.
class BodyFields {
 public:
  explicit BodyFields(const nlohmann::json& object) : object_(object) {}
  // A whole number in the 64-bit range; 1.0, "5" and 2^63 are refused.
  [[nodiscard]] std::expected<std::int64_t, BodyRefusal> integer(std::string_view key) const;
  [[nodiscard]] std::expected<std::int64_t, BodyRefusal> integer_or(std::string_view key,
                                                                    std::int64_t fallback) const;
  [[nodiscard]] std::expected<std::string, BodyRefusal> text(std::string_view key) const;
  [[nodiscard]] std::expected<std::string, BodyRefusal> text_or(std::string_view key,
                                                                std::string_view fallback) const;
  // Text, or nothing when missing or null.
  [[nodiscard]] std::expected<std::optional<std::string>, BodyRefusal> nullable_text(
      std::string_view key) const;
  // A list of whole numbers; empty when missing.
  [[nodiscard]] std::expected<std::vector<std::int64_t>, BodyRefusal> integers_or_empty(
      std::string_view key) const;

 private:
  const nlohmann::json* member(std::string_view key) const;
  const nlohmann::json& object_;
};

}  // namespace quorva
