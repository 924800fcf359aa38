#include "support/engine_faults.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace quorva::test {
namespace {

namespace fs = std::filesystem;

// The engine's own file system, wrapped by a copy of it registered as the default while a fault is
// aimed, so that every connection opened by path goes through it.
std::mutex faults_mutex;
std::string read_only_file;
int read_only_cause = 0;
std::string failing_file;
sqlite3_vfs* engine_vfs = nullptr;
sqlite3_vfs faulty_vfs;
const sqlite3_io_methods* engine_file_methods = nullptr;
sqlite3_io_methods failing_file_methods;

int write_unless_logged(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  std::string log;
  {
    std::lock_guard lock(faults_mutex);
    log = failing_file + "-wal";
  }
  std::error_code ec;
  if (fs::exists(log, ec)) return SQLITE_IOERR_WRITE;
  return engine_file_methods->xWrite(file, data, amount, offset);
}

// A read-only open is what the engine's own open falls back to when the file refuses writing: the same
// open with the flags of a read-only one, which it then reports back.
int open_with_faults(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  bool read_only = false;
  bool failing = false;
  int cause = 0;
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    std::lock_guard lock(faults_mutex);
    read_only = read_only_file == name;
    failing = failing_file == name;
    cause = read_only_cause;
  }
  if (read_only) {
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    errno = cause;
  }
  const int rc = engine_vfs->xOpen(engine_vfs, name, file, flags, out_flags);
  if (rc == SQLITE_OK && failing) {
    engine_file_methods = file->pMethods;
    failing_file_methods = *file->pMethods;
    failing_file_methods.xWrite = write_unless_logged;
    file->pMethods = &failing_file_methods;
  }
  return rc;
}

// Called with faults_mutex held.
void register_while_aimed() {
  if (engine_vfs == nullptr) {
    engine_vfs = sqlite3_vfs_find(nullptr);
    faulty_vfs = *engine_vfs;
    faulty_vfs.pNext = nullptr;
    faulty_vfs.zName = "quorva-test-faults";
    faulty_vfs.xOpen = open_with_faults;
  }
  if (read_only_file.empty() && failing_file.empty())
    sqlite3_vfs_unregister(&faulty_vfs);
  else
    sqlite3_vfs_register(&faulty_vfs, 1);
}

}  // namespace

void ReadOnlyOpens::aim(const fs::path& file, int cause) {
  std::lock_guard lock(faults_mutex);
  read_only_file = file.string();
  read_only_cause = cause;
  register_while_aimed();
}

FailingCheckpoints::FailingCheckpoints(const fs::path& file) {
  std::lock_guard lock(faults_mutex);
  failing_file = file.string();
  register_while_aimed();
}

FailingCheckpoints::~FailingCheckpoints() {
  std::lock_guard lock(faults_mutex);
  failing_file.clear();
  register_while_aimed();
}

}  // namespace quorva::test
