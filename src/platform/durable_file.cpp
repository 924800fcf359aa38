/*
 * Writes files so that a crash leaves either the old content or the new content whole.
 * write_file_durably writes a temporary file through write_file_synced, which opens it, writes it
 * in two halves, syncs it and closes it. It then renames the temporary file over the final name
 * and syncs the parent folder. A process-wide hook, set by set_durable_step_hook, runs at the
 * Opened, HalfWritten, Synced and Renamed steps so that a test can stop the program at any of
 * them.
 */
#include "platform/durable_file.hpp"
#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;

// Read with load at each step, so a hook set or cleared from another thread is seen without a data
// race; null means no test is watching.
std::atomic<void (*)(DurableStep)> step_hook{nullptr};

void reached(DurableStep step) {
  if (auto hook = step_hook.load()) hook(step);
}

// Writes in two halves so that a test can stop the program between them.
int write_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // O_TRUNC drops whatever an earlier attempt left at this path; the 0600 mode applies only when
  // the file is created.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file) return errno;
  reached(DurableStep::Opened);
  // For 5 bytes, half is 2, so the first write takes 2 bytes and the second takes 3; empty input
  // still creates, syncs and closes the file.
  const std::size_t half = bytes.size() / 2;
  if (int err = write_all(file.get(), bytes.first(half)); err != 0) return err;
  reached(DurableStep::HalfWritten);
  if (int err = write_all(file.get(), bytes.subspan(half)); err != 0) return err;
  if (::fsync(file.get()) != 0) return errno;
  // close's own error is returned instead of being dropped, so Synced is reached only when every
  // step succeeded.
  if (int err = file.close(); err != 0) return err;
  reached(DurableStep::Synced);
  return 0;
}

}  // namespace

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a short write only advances the span, so the loop ends once
    // every byte is out.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return 0;
}

std::expected<void, std::string> write_file_synced(const fs::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  if (int err = write_synced(path, bytes); err != 0) return std::unexpected(os_text(err));
  return {};
}

std::expected<void, std::string> sync_folder(const fs::path& folder) {
  // A bare file name such as "db.key" has an empty parent_path, so the current folder is the one
  // synced.
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(os_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(os_text(errno));
  return {};
}

std::expected<void, std::string> write_file_durably(const fs::path& path, const fs::path& temp_path,
                                                    std::span<const std::uint8_t> bytes) {
  if (auto written = write_file_synced(temp_path, bytes); !written) return written;
  // On failure the temporary file stays where it is and path is left untouched.
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return std::unexpected(os_text(errno));
  reached(DurableStep::Renamed);
  // Without this sync the rename, which is a folder entry, may not survive a power cut even though
  // the file's data was synced.
  return sync_folder(path.parent_path());
}

void set_durable_step_hook(void (*hook)(DurableStep)) {
  step_hook.store(hook);
}

}  // namespace quorva::platform
