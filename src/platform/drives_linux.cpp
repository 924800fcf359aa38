// The places a backup can go on Linux: the Google Drive folder under HOME and removable drives.
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform_linux.hpp"

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool can_list(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator listing(path, ec);
  return !ec;
}

// mountinfo writes a space, tab, newline and backslash in a path as \040, \011, \012 and \134.
std::string unescape_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool octal = text[i] == '\\' && i + 3 < text.size() &&
                       std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (!octal) {
      out += text[i];
      continue;
    }
    out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
    i += 3;
  }
  return out;
}

struct Mount {
  std::string device;  // "major:minor"
  fs::path point;
};

// The device and mount point of one mountinfo line: "36 35 8:17 / /media/usb rw ... - vfat ...".
std::optional<Mount> read_mount(const std::string& line) {
  std::istringstream fields(line);
  std::string id, parent, device, root, point;
  if (!(fields >> id >> parent >> device >> root >> point)) return std::nullopt;
  return Mount{device, unescape_octal(point)};
}

std::string first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A partition's removable flag is its disk's, one folder up.
bool is_removable(const fs::path& sys_root, const std::string& device) {
  std::error_code ec;
  fs::path node = fs::canonical(sys_root / "dev" / "block" / device, ec);
  if (ec) return false;
  if (fs::exists(node / "partition", ec)) node = node.parent_path();
  return first_line(node / "removable") == "1";
}

}  // namespace

std::optional<fs::path> LinuxPlatform::find_google_drive() {
  if (config_.home.empty()) return std::nullopt;
  for (const fs::path& candidate : {config_.home / "Google Drive" / "My Drive", config_.home / "My Drive"})
    if (is_folder(candidate)) return candidate;
  return std::nullopt;
}

std::vector<fs::path> LinuxPlatform::removable_drives() {
  std::vector<fs::path> roots;
  std::ifstream mounts(config_.mountinfo_file);
  for (std::string line; std::getline(mounts, line);) {
    auto mount = read_mount(line);
    if (mount && is_removable(config_.sys_root, mount->device) && can_list(mount->point))
      roots.push_back(mount->point);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

}  // namespace quorva::platform
