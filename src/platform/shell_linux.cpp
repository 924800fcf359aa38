// Opening files and links with their handler, desktop launchers and directory entries.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "base/text.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/durable_file.hpp"
#include "platform/linux_calls.hpp"
#include "platform/platform_linux.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;

// A scheme of two or more characters, so that a Windows drive ("C:") is not taken for one.
bool looks_like_url(std::string_view target) {
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto is_scheme_char = [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2 || !is_letter(target.front())) return false;
  return std::all_of(target.begin() + 1, target.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char);
}

// The opened program must not stay a zombie, and we must not wait for it: a detached thread reaps it.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; the target was still opened.
  }
}

bool spawn_detached(std::string program, std::string argument) {
  SpawnSetup setup;
  if (!setup.ready()) return false;
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ) != 0)
    return false;
  reap_in_background(pid);
  return true;
}

// File managers start a launcher only when it may be run; the umask must not take that away.
int fill_launcher(UniqueFd file, std::string_view entry) {
  if (::fchmod(file.get(), 0755) != 0) return errno;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
  if (int err = write_all(file.get(), bytes); err != 0) return err;
  if (::fsync(file.get()) != 0) return errno;
  return file.close();
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  if (!fill_random(raw)) return std::to_string(::getpid());
  return hex_lower(raw);
}

}  // namespace

std::string_view shortcut_ending() {
  return ".desktop";
}

// The launcher is written under a temporary name and renamed over the link, so that the link is always
// either the old shortcut or the new one, and a symlink there is replaced rather than written through.
// The temporary name is short and does not repeat the link's: a long centre name already fills most of
// the 255 bytes a file name may have.
std::expected<void, std::string> LinuxPlatform::write_shortcut(const fs::path& link, const fs::path& target,
                                                               std::string_view name) {
  const std::string entry = desktop_entry(name, target);
  const fs::path folder = link.parent_path();
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder / (".quorva-" + random_hex(6) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0 && (errno != EEXIST || attempt == 10))
      return std::unexpected(path_error("write the shortcut", link, errno));
  }
  int err = fill_launcher(UniqueFd(fd), entry);
  if (err == 0 && ::rename(temp.c_str(), link.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(path_error("write the shortcut", link, err));
  }
  return {};
}

std::optional<fs::path> LinuxPlatform::installed_program(std::string_view name) {
  return program_beside_self(name);
}

bool LinuxPlatform::same_entry(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Never through a shell, and never with a target xdg-open could take for an option.
bool LinuxPlatform::shell_open(std::string_view target) {
  if (target.empty() || target.front() == '-' || target.find('\0') != std::string_view::npos) return false;
  std::string argument(target);
  if (!looks_like_url(target)) {
    std::error_code ec;
    if (!fs::exists(argument, ec)) return false;
  }
  return spawn_detached("xdg-open", std::move(argument));
}

}  // namespace quorva::platform
