#include "store/file_claim.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace quorva::db {
namespace {

// Closing any descriptor of a file drops every fcntl lock this process holds on it, the engine's
// included: a descriptor opened for a claim on a file already claimed (renamed over between a look and
// the open) is kept until the last claim goes, when no connection of this process has the file open.
struct Claimed {
  // The process that took the lock: a forked child inherits the entry, not the lock's use.
  pid_t owner;
  int lock_fd;
  std::vector<int> spare_fds;
  int users;
  // The database file a log was claimed for; nothing for a database file.
  std::optional<FileId> log_of;
};

struct Claims {
  std::mutex mutex;
  std::map<FileId, Claimed> by_file;
};

Claims& claims() {
  static Claims* instance = new Claims();
  return *instance;
}

FileId id_of(const struct stat& st) {
  return FileId{st.st_dev, st.st_ino};
}

void close_all(const Claimed& claimed) {
  ::close(claimed.lock_fd);
  for (int fd : claimed.spare_fds)
    ::close(fd);
}

// The claim this process holds on the file; nothing when it holds none. A forked child is another
// process: what it inherited of its parent's claims is let go. Called under the mutex of all.
Claimed* held_claim(Claims& all, FileId file) {
  auto found = all.by_file.find(file);
  if (found == all.by_file.end()) return nullptr;
  if (found->second.owner != ::getpid()) {
    close_all(found->second);
    all.by_file.erase(found);
    return nullptr;
  }
  return &found->second;
}

// Through the engine's own open call, as the engine opens the file: a fault of the disk made there (as
// tests make them) meets this open too.
int open_to_read(const std::filesystem::path& path) {
  sqlite3_vfs* unix = sqlite3_vfs_find("unix");
  const auto engine_open =
      reinterpret_cast<int (*)(const char*, int, int)>(unix->xGetSystemCall(unix, "open"));
  return engine_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
}

// Left open, never closed, when it can't be noted.
void keep_spare(Claimed& claimed, int fd) noexcept {
  try {
    claimed.spare_fds.push_back(fd);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::expected<FileClaim, int> FileClaim::of_open_file(int fd) {
  return claim(fd, Descriptor::Borrowed);
}

// A file already claimed is joined without a descriptor of its own.
std::expected<FileClaim, int> FileClaim::of_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    Claims& all = claims();
    std::lock_guard lock(all.mutex);
    if (Claimed* held = held_claim(all, id_of(st)); held != nullptr && !held->log_of) {
      ++held->users;
      return FileClaim(id_of(st));
    }
  }
  const int fd = open_to_read(path);
  if (fd < 0) return std::unexpected(errno);
  return claim(fd, Descriptor::Owned);
}

std::expected<FileClaim, int> FileClaim::of_log(int fd, const std::filesystem::path& database) {
  struct stat st {};
  if (::stat(database.c_str(), &st) != 0) return std::unexpected(errno);
  return claim(fd, Descriptor::Borrowed, id_of(st));
}

std::expected<FileClaim, int> FileClaim::claim(int fd, Descriptor kind, std::optional<FileId> log_of) {
  const bool owned = kind == Descriptor::Owned;
  const auto give_up = [fd, owned](int err) -> std::expected<FileClaim, int> {
    if (owned) ::close(fd);
    return std::unexpected(err);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return give_up(errno);
  const FileId file = id_of(st);
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  if (Claimed* held = held_claim(all, file)) {
    if (owned) keep_spare(*held, fd);
    if (held->log_of != log_of) return std::unexpected(EBUSY);
    ++held->users;
    return FileClaim(file);
  }
  // Nothing of this process has the file open yet, so closing a descriptor of it drops no lock.
  const int lock_fd = owned ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd < 0) return give_up(errno);
  const auto let_go = [&](int err) {
    if (lock_fd != fd) ::close(lock_fd);
    return give_up(err);
  };
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return let_go(errno);
  try {
    all.by_file.emplace(file, Claimed{::getpid(), lock_fd, {}, 1, log_of});
  } catch (const std::bad_alloc&) {
    return let_go(ENOMEM);
  }
  return FileClaim(file);
}

FileClaim::FileClaim(FileId file) : file_(file), owner_(::getpid()) {}

FileClaim::FileClaim(FileClaim&& other) noexcept
    : file_(other.file_), owner_(other.owner_), held_(std::exchange(other.held_, false)) {}

// A claim a forked child inherited is its parent's to let go.
FileClaim::~FileClaim() {
  if (!held_ || owner_ != ::getpid()) return;
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  auto found = all.by_file.find(file_);
  if (found == all.by_file.end() || found->second.owner != owner_) return;
  if (--found->second.users > 0) return;
  close_all(found->second);
  all.by_file.erase(found);
}

}  // namespace quorva::db
