/*
 * Shared helpers for the Linux platform: error texts built from os_text, a loop that fills buffers
 * from getrandom, and trimming of whitespace.
 */
#include "platform/linux_calls.hpp"

#include <sys/random.h>

#include <cerrno>

#include "base/errors.hpp"

namespace quorva::platform {

namespace fs = std::filesystem;

std::string path_error(std::string_view doing, const fs::path& path, int err) {
  return "Couldn't " + std::string(doing) + " " + path.string() + ": " + os_text(err);
}

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // getrandom can return fewer bytes than asked or be interrupted, so the loop advances past
    // what arrived until the buffer is full.
    ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected("Couldn't read the random source: " + os_text(errno));
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "  ab \n", first is 2 and the last non-space is 3, giving substr(2, 2) == "ab";
  // all-whitespace input gives an empty view.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace quorva::platform
