#pragma once
#include <expected>
#include <span>
#include <string>

#include "base/embedded.hpp"

namespace quorva {

// What the shell builds its one window from.
struct ShellConfig {
  std::string window_label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string csp;
  std::span<const EmbeddedFile> office_files;
};

// Assembles the configuration on a short-lived thread with an 8 MiB stack; the error says why the
// thread could not run.
[[nodiscard]] std::expected<ShellConfig, std::string> build_shell_config();

}  // namespace quorva
