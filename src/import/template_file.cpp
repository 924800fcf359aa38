/*
 * Replaces a file's content so that a reader of the target sees either the old file or the whole
 * new one. replace_file writes into a freshly named file in the target's own folder, flushes it to
 * disk, closes it and renames it over the target. If any step fails, the temporary file is removed
 * and the system's error text is returned. Keeping the temporary file in the same folder lets the
 * rename replace the target in a single step.
 */
#include "import/template_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/errors.hpp"
#include "base/text.hpp"

namespace quorva::import {
namespace {

// A name no other file in the folder has; short, so that it fits beside any template name.
std::string temporary_name() {
  std::uint8_t bytes[6] = {};
  // If getrandom fails, the process id's bytes fill the name instead. The shift i % 4 * 8 takes
  // bytes 0 to 3 of the pid, then bytes 0 and 1 again.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<std::uint8_t>(pid >> (i % 4 * 8));
  }
  return ".quorva-" + hex_lower(bytes) + ".tmp";
}

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(errno);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes) {
  const std::filesystem::path temp = target.parent_path() / temporary_name();
  // O_EXCL makes open fail when a file of that name already exists, so an existing file is never
  // written into.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_text(errno));
  auto written = write_all(fd, bytes);
  // fsync runs before the rename so that the new bytes are on disk before the target's name points
  // at them.
  if (written && ::fsync(fd) != 0) written = std::unexpected(errno);
  // An EINTR from close is not counted as a failure. An earlier error is never overwritten here.
  if (::close(fd) != 0 && written && errno != EINTR) written = std::unexpected(errno);
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = std::unexpected(errno);
  // The temporary file is unlinked on every failure path, including a failed rename.
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(os_text(written.error()));
  }
  return {};
}

}  // namespace quorva::import
