// What the Linux platform's files share: error texts, the random source and line trimming.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorva::platform {

// "Couldn't <doing> <path>: <the system's text for err>".
std::string path_error(std::string_view doing, const std::filesystem::path& path, int err);
// Fills the buffer from the kernel's random source.
[[nodiscard]] std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);
// The text without spaces, tabs and line ends at either end.
std::string_view trim_space(std::string_view text);

}  // namespace quorva::platform
