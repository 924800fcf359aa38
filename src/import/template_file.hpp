#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quorva::import {

// Writes the bytes beside the target under a temporary name, then renames it over the target, so the
// target is always the old file or the whole new one. The error is the system's text.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                                            std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
