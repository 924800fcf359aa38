// The text of a desktop launcher, the Linux form of a desktop shortcut.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quorva::platform {

// A launcher titled name that starts the program at its absolute path, with no arguments.
std::string desktop_entry(std::string_view name, const std::filesystem::path& program);

}  // namespace quorva::platform
