#pragma once
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace quorva {

// The bytes of a file the interface sends as a data URL (only the text after the last comma counts),
// in strict standard base64; anything else fails with "Couldn't read that file.".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AppError> decode_upload(std::string_view text);

}  // namespace quorva
