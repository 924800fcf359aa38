#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace quorva {

// The bytes of a file the interface sends as a data URL (only the text after the last comma counts),
// in strict standard base64; anything else fails with "Couldn't read that file.".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AppError> decode_upload(std::string_view text);

// Strict standard base64: canonical "=" padding, no other characters, no stray bits; nothing otherwise.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// Standard base64 with "=" padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace quorva
