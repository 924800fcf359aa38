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
Times read_only_times = Times::Always;
std::string failing_file;
int failing_cause = 0;
std::string shm_file;
int shm_cause = 0;
sqlite3_vfs* engine_vfs = nullptr;
sqlite3_vfs faulty_vfs;
const sqlite3_io_methods* engine_file_methods = nullptr;
sqlite3_io_methods failing_file_methods;
sqlite3_io_methods failing_shm_methods;

int write_unless_logged(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  std::string log;
  int cause = 0;
  {
    std::lock_guard lock(faults_mutex);
    log = failing_file + "-wal";
    cause = failing_cause;
  }
  std::error_code ec;
  if (fs::exists(log, ec)) {
    errno = cause;
    return SQLITE_IOERR_WRITE;
  }
  return engine_file_methods->xWrite(file, data, amount, offset);
}

// The engine grows the shared memory by writing into the -shm file only when asked to extend it.
int map_unless_first_growth(sqlite3_file* file, int page, int page_size, int extend, void volatile** out) {
  if (extend != 0) {
    std::unique_lock lock(faults_mutex);
    if (!shm_file.empty()) {
      const int cause = shm_cause;
      shm_file.clear();
      lock.unlock();
      errno = cause;
      return SQLITE_IOERR_SHMSIZE;
    }
  }
  return engine_file_methods->xShmMap(file, page, page_size, extend, out);
}

// Called with faults_mutex held: whether this open of name is made read-only, and consumes a fault that
// comes once.
bool opens_read_only(const char* name, int flags) {
  if (read_only_file != name) return false;
  if (read_only_times == Times::Always) return true;
  if ((flags & SQLITE_OPEN_READWRITE) == 0) return false;
  read_only_file.clear();
  return true;
}

// A read-only open is what the engine's own open falls back to when the file refuses writing: the same
// open with the flags of a read-only one, which it then reports back.
int open_with_faults(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  bool read_only = false;
  bool failing = false;
  bool failing_shm = false;
  int cause = 0;
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    std::lock_guard lock(faults_mutex);
    cause = read_only_cause;
    read_only = opens_read_only(name, flags);
    failing = failing_file == name;
    failing_shm = shm_file == name;
  }
  if (read_only) {
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    errno = cause;
  }
  const int rc = engine_vfs->xOpen(engine_vfs, name, file, flags, out_flags);
  if (rc == SQLITE_OK && (failing || failing_shm)) {
    engine_file_methods = file->pMethods;
    failing_file_methods = *file->pMethods;
    failing_file_methods.xWrite = write_unless_logged;
    failing_shm_methods = *file->pMethods;
    failing_shm_methods.xShmMap = map_unless_first_growth;
    file->pMethods = failing ? &failing_file_methods : &failing_shm_methods;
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
  if (read_only_file.empty() && failing_file.empty() && shm_file.empty())
    sqlite3_vfs_unregister(&faulty_vfs);
  else
    sqlite3_vfs_register(&faulty_vfs, 1);
}

}  // namespace

void ReadOnlyOpens::aim(const fs::path& file, int cause, Times times) {
  std::lock_guard lock(faults_mutex);
  read_only_file = file.string();
  read_only_cause = cause;
  read_only_times = times;
  register_while_aimed();
}

FailingCheckpoints::FailingCheckpoints(const fs::path& file, int cause) {
  std::lock_guard lock(faults_mutex);
  failing_file = file.string();
  failing_cause = cause;
  register_while_aimed();
}

FailingCheckpoints::~FailingCheckpoints() {
  std::lock_guard lock(faults_mutex);
  failing_file.clear();
  register_while_aimed();
}

void FailingSharedMemory::aim(const fs::path& file, int cause) {
  std::lock_guard lock(faults_mutex);
  shm_file = file.string();
  shm_cause = cause;
  register_while_aimed();
}

}  // namespace quorva::test
