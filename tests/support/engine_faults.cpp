/*
 * Swaps the open, close, write and positioned-write calls of SQLite's unix file layer for wrappers
 * that fail on request, and keeps the engine's own calls so each wrapper can forward to them.
 * Opens and closes keep a map from descriptor to path, so a write, which sees only a descriptor,
 * can be matched to the aimed file. FailingOpens::aim and FailingWrites set the aimed file, errno
 * and mode under one mutex, and the wrappers read them under it. The swap is made once, in a gtest
 * global environment's SetUp, before the first test runs.
 */
#include "support/engine_faults.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>

namespace quorva::test {
namespace {

namespace fs = std::filesystem;

using OpenCall = int (*)(const char*, int, int);
using CloseCall = int (*)(int);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using WriteAtCall = ssize_t (*)(int, const void*, size_t, off_t);

// The engine's own calls from before the swap; every wrapper forwards to these when no fault
// strikes.
OpenCall engine_open = nullptr;
CloseCall engine_close = nullptr;
WriteCall engine_write = nullptr;
WriteAtCall engine_write_at = nullptr;

// Guards every fault setting below and the open-file map, which tests and the engine's calls both
// reach.
std::mutex faults_mutex;
std::string failing_open_file;
int failing_open_cause = 0;
Times failing_open_times = Times::Always;
// How many matching opens still pass before the fault strikes; open_fails counts it down.
int failing_open_spared = 0;
Opens failing_opens = Opens::ToWrite;
std::string failing_write_file;
int failing_write_cause = 0;
Writes failing_write_which = Writes::All;
// Every file the engine has open, by descriptor, so that a write finds its file.
std::map<int, std::string> engine_open_files;

// Called with faults_mutex held: whether this open fails, and with what.
bool open_fails(const char* path, int flags, int& cause) {
  // An empty aim matches nothing. With Opens::ToWrite, an open whose access bits are O_RDONLY
  // passes, so the engine can still read the file.
  if (failing_open_file.empty() || failing_open_file != path) return false;
  if (failing_opens == Opens::ToWrite && (flags & O_ACCMODE) == O_RDONLY) return false;
  // With spared 2 and Times::Once, the first two matching opens succeed, the third fails and
  // clears the aim, and later ones succeed.
  if (failing_open_spared > 0) {
    --failing_open_spared;
    return false;
  }
  cause = failing_open_cause;
  if (failing_open_times == Times::Once) failing_open_file.clear();
  return true;
}

int faulty_open(const char* path, int flags, int mode) {
  int cause = 0;
  {
    std::lock_guard lock(faults_mutex);
    if (open_fails(path, flags, cause)) {
      errno = cause;
      return -1;
    }
  }
  const int fd = engine_open(path, flags, mode);
  if (fd >= 0) {
    // Kept across the lock so the caller sees the errno the real open left.
    const int err = errno;
    std::lock_guard lock(faults_mutex);
    engine_open_files[fd] = path;
    errno = err;
  }
  return fd;
}

int faulty_close(int fd) {
  {
    std::lock_guard lock(faults_mutex);
    // Forgotten before the real close, since the kernel may hand the same number to the next open.
    engine_open_files.erase(fd);
  }
  return engine_close(fd);
}

bool write_fails(int fd, int& cause) {
  std::lock_guard lock(faults_mutex);
  if (failing_write_file.empty()) return false;
  auto it = engine_open_files.find(fd);
  if (it == engine_open_files.end() || it->second != failing_write_file) return false;
  std::error_code ec;
  // WhileLogged: writes fail only while the aimed path plus "-wal" exists; an error checking it
  // counts as absent.
  if (failing_write_which == Writes::WhileLogged && !fs::exists(failing_write_file + "-wal", ec))
    return false;
  cause = failing_write_cause;
  return true;
}

ssize_t faulty_write(int fd, const void* bytes, size_t size) {
  int cause = 0;
  if (write_fails(fd, cause)) {
    errno = cause;
    return -1;
  }
  return engine_write(fd, bytes, size);
}

ssize_t faulty_write_at(int fd, const void* bytes, size_t size, off_t at) {
  int cause = 0;
  if (write_fails(fd, cause)) {
    errno = cause;
    return -1;
  }
  return engine_write_at(fd, bytes, size, at);
}

template <class Call>
Call put_in_place(sqlite3_vfs* unix, const char* name, Call faulty) {
  // The unix layer's current call under that name; when it has none, nothing is replaced and null
  // comes back.
  auto engine = reinterpret_cast<Call>(unix->xGetSystemCall(unix, name));
  if (engine != nullptr) unix->xSetSystemCall(unix, name, reinterpret_cast<sqlite3_syscall_ptr>(faulty));
  return engine;
}

// The program's file layer wraps the engine's open call to note the errno of a failed one, so the faults
// go in place first, before any test opens a database: the layer then wraps them as it wraps the kernel.
class EngineFaults : public testing::Environment {
 public:
  void SetUp() override {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    engine_open = put_in_place(unix, "open", &faulty_open);
    engine_close = put_in_place(unix, "close", &faulty_close);
    engine_write = put_in_place(unix, "write", &faulty_write);
    // pwrite64 is the name the unix layer gives its positioned write.
    engine_write_at = put_in_place(unix, "pwrite64", &faulty_write_at);
  }
};

// Registering during static setup lets gtest own the environment and run its SetUp before any
// test.
[[maybe_unused]] testing::Environment* const engine_faults =
    testing::AddGlobalTestEnvironment(new EngineFaults());

}  // namespace

// Each call replaces the whole aim, so only one file fails opens at a time; an empty path disarms
// it.
void FailingOpens::aim(const fs::path& file, int cause, Times times, int spared, Opens which) {
  std::lock_guard lock(faults_mutex);
  failing_opens = which;
  failing_open_file = file.string();
  failing_open_cause = cause;
  failing_open_times = times;
  failing_open_spared = spared;
}

FailingWrites::FailingWrites(const fs::path& file, int cause, Writes which) {
  std::lock_guard lock(faults_mutex);
  failing_write_file = file.string();
  failing_write_cause = cause;
  failing_write_which = which;
}

FailingWrites::~FailingWrites() {
  std::lock_guard lock(faults_mutex);
  // Clearing the file alone disarms the fault, as write_fails checks it first.
  failing_write_file.clear();
}

}  // namespace quorva::test
