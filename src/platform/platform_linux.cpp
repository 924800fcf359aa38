/*
 * Builds the Linux platform's configuration from the environment and answers the folder, identity
 * and random-byte requests made of it. from_environment resolves the home folder (HOME, else the
 * password database), the XDG data and config folders, which machine-id file to use and the user
 * id. LinuxPlatform keeps that configuration, and the folder methods here read only from it, so a
 * test can hand it temporary folders. The desktop and download folders come from user-dirs.dirs in
 * the config folder, where the last matching line wins, else from a fixed name under home.
 */
#include "platform/platform_linux.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/linux_calls.hpp"

// The Linux platform's configuration and the user's folders; key sealing is in key_seal_linux.cpp, the
// shell calls in shell_linux.cpp.
namespace quorva::platform {
namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty path, which the callers take as "not set".
fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

fs::path home_of_user() {
  // HOME wins over the password database, so a HOME pointing elsewhere moves every folder derived
  // from it.
  if (fs::path home = env_path("HOME"); !home.empty()) return home;
  // sysconf answers -1 when there is no fixed size; 16384 bytes are then used.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Any failure gives an empty path; data_home and config_home then stay empty unless their XDG
  // variable holds an absolute path.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

// The XDG variable when it holds an absolute path (the XDG rules ignore relative ones), else home/fallback.
fs::path xdg_folder(const char* variable, const fs::path& home, const char* fallback) {
  if (fs::path value = env_path(variable); value.is_absolute()) return value;
  // With XDG_CONFIG_HOME unset and home /home/u, the config folder is /home/u/.config.
  return home.empty() ? fs::path() : home / fallback;
}

// One KEY="value" line of user-dirs.dirs read the way xdg-user-dir reads it: the value is "$HOME",
// "$HOME/..." or an absolute path; anything else is skipped.
std::optional<fs::path> user_dir_value(std::string_view line, std::string_view key, const fs::path& home) {
  line = trim_space(line);
  // The key is matched as a prefix; the '=' check below rejects a longer key such as
  // XDG_DESKTOP_DIRX.
  if (!line.starts_with(key)) return std::nullopt;
  line = trim_space(line.substr(key.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = trim_space(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  std::string value;
  // Copying stops at the closing quote or the line's end; a backslash makes the next character
  // literal.
  for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (value.starts_with('/')) return fs::path(value);
  if (home.empty() || !value.starts_with("$HOME")) return std::nullopt;
  std::string_view rest = std::string_view(value).substr(5);
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEWORK" is not a home path
  // Leading slashes are dropped because appending an absolute path with / would replace home
  // instead of extending it.
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  // "$HOME" and "$HOME/" both give home itself; "$HOME/Downloads" gives /home/u/Downloads.
  return rest.empty() ? home : home / rest;
}

}  // namespace

LinuxPlatformConfig LinuxPlatformConfig::from_environment() {
  LinuxPlatformConfig config;
  config.home = home_of_user();
  config.data_home = xdg_folder("XDG_DATA_HOME", config.home, ".local/share");
  config.config_home = xdg_folder("XDG_CONFIG_HOME", config.home, ".config");
  std::error_code ec;
  // Only /etc/machine-id is checked; when it is missing or the check fails, the dbus path is used
  // unchecked.
  config.machine_id_file = fs::exists("/etc/machine-id", ec) ? "/etc/machine-id" : "/var/lib/dbus/machine-id";
  config.uid = ::getuid();
  return config;
}

std::expected<fs::path, std::string> LinuxPlatform::app_data_root() {
  if (config_.data_home.empty()) return std::unexpected("Couldn't find the home folder.");
  return config_.data_home;
}

std::expected<void, std::string> LinuxPlatform::random_bytes(std::span<std::uint8_t> out) {
  return fill_random(out);
}

std::expected<fs::path, std::string> LinuxPlatform::user_dir(std::string_view key,
                                                             const char* fallback) const {
  std::optional<fs::path> found;
  std::ifstream dirs;
  // With no config folder, or no file there, the stream is not open, getline fails at once and the
  // fallback is used.
  if (!config_.config_home.empty()) dirs.open(config_.config_home / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    if (auto value = user_dir_value(line, key, config_.home))
      found = std::move(value);  // the last one counts
  }
  if (found) return *found;
  if (config_.home.empty()) return std::unexpected("Couldn't find the home folder.");
  return config_.home / fallback;
}

std::expected<fs::path, std::string> LinuxPlatform::desktop_dir() {
  return user_dir("XDG_DESKTOP_DIR", "Desktop");
}

std::expected<fs::path, std::string> LinuxPlatform::downloads_dir() {
  auto folder = user_dir("XDG_DOWNLOAD_DIR", "Downloads");
  if (!folder) return folder;
  std::error_code ec;
  // An existing folder is not an error, so only a failed creation is reported.
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected("Couldn't make " + folder->string() + ": " + ec.message());
  return folder;
}

std::expected<fs::path, std::string> LinuxPlatform::executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Couldn't find the program's own file: " + ec.message());
  return path;
}

// ---- the import's calls

std::expected<std::unique_ptr<MemoryFile>, std::string> LinuxPlatform::memory_file(
    std::span<const std::uint8_t> content) {
  return open_memory_file(content);
}

std::unique_ptr<Platform> make_native_platform() {
  return std::make_unique<LinuxPlatform>(LinuxPlatformConfig::from_environment());
}

}  // namespace quorva::platform
