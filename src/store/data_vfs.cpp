#include "store/data_vfs.hpp"

#include <fcntl.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "store/file_claim.hpp"
#include "store/vfs_base.hpp"
#include "store/wal_index.hpp"

namespace quorva::db {
namespace {

constexpr const char* kDataVfsName = "quorva-data";

// ---- failed calls, noted for the engine call under way on this thread

thread_local std::optional<FileFault> noted_fault;

void note_fault(int err, const std::string& path, bool reading, bool opening,
                bool claiming = false) noexcept {
  // A temporary file has no name to give.
  if (noted_fault || path.empty()) return;
  try {
    noted_fault = FileFault{err, path, reading, opening, claiming};
  } catch (const std::bad_alloc&) {
  }
}

// A read past a file's end and the removal of a file already gone are no failures: the engine makes both
// in its ordinary course.
bool is_fault(int rc) {
  if (rc == SQLITE_IOERR_SHORT_READ || rc == SQLITE_IOERR_DELETE_NOENT) return false;
  const int primary = rc & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
}

bool opens_to_read(int open_flags) {
  return (open_flags & O_ACCMODE) == O_RDONLY;
}

// ---- the errno of a failed open

// The unix layer tries a failed write open again to read only, so a file it was to create then fails
// with ENOENT: only the first open's errno says why (a full disk, a quota, a failing disk). Its open
// system call is wrapped to keep that errno for the xOpen under way on this thread, and the descriptor
// the file was opened on, for its claim.
struct OpenWatch {
  const char* name = nullptr;
  bool failed = false;
  int err = 0;
  int flags = 0;
  int fd = -1;
};
thread_local OpenWatch* open_watch = nullptr;

using OpenCall = int (*)(const char*, int, int);
OpenCall next_open = nullptr;

int watched_open(const char* path, int flags, int mode) {
  const int fd = next_open(path, flags, mode);
  OpenWatch* watch = open_watch;
  const bool watched = watch != nullptr && std::strcmp(path, watch->name) == 0;
  if (fd >= 0) {
    if (watched) watch->fd = fd;
    return fd;
  }
  const int err = errno;
  if (watched && !watch->failed) {
    watch->failed = true;
    watch->err = err;
    watch->flags = flags;
  }
  errno = err;
  return fd;
}

// ---- files the engine opened read-only though it asked to write them

struct RefusedOpen {
  std::string path;
  int err;
};
struct RefusedOpens {
  std::mutex mutex;
  std::map<const void*, RefusedOpen> by_file;
};

RefusedOpens& refused_opens() {
  static RefusedOpens* instance = new RefusedOpens();
  return *instance;
}

// ---- the open file: ours first, the unix layer's after it

struct DataFile {
  sqlite3_file base;  // first, so the engine's pointer is ours
  std::string path;
  // A main database's or its log's: kept out of other processes; a main database's is found by its
  // identity for its log index.
  std::optional<FileClaim> claim;
  std::unique_ptr<WalIndexUse> index;
  bool refused = false;
};

constexpr std::size_t kInnerOffset =
    (sizeof(DataFile) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

DataFile& data_file(sqlite3_file* f) {
  return *reinterpret_cast<DataFile*>(f);
}

sqlite3_file* unix_file(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kInnerOffset);
}

// The unix layer's method, its failure noted with the errno it left.
template <class Call>
int noting(sqlite3_file* f, bool reading, const Call& call) {
  errno = 0;
  sqlite3_file* inner = unix_file(f);
  const int rc = call(*inner->pMethods, inner);
  if (is_fault(rc)) note_fault(errno, data_file(f).path, reading, false);
  return rc;
}

void drop_refusal(DataFile& file) {
  if (!file.refused) return;
  RefusedOpens& all = refused_opens();
  std::lock_guard lock(all.mutex);
  all.by_file.erase(&file);
}

void keep_refusal(DataFile& file, int err) noexcept {
  RefusedOpens& all = refused_opens();
  std::lock_guard lock(all.mutex);
  try {
    all.by_file.insert_or_assign(&file, RefusedOpen{file.path, err});
    file.refused = true;
  } catch (const std::bad_alloc&) {
  }
}

int data_close(sqlite3_file* f) {
  DataFile& file = data_file(f);
  file.index.reset();
  drop_refusal(file);
  sqlite3_file* inner = unix_file(f);
  const int rc = inner->pMethods != nullptr ? inner->pMethods->xClose(inner) : SQLITE_OK;
  file.~DataFile();
  return rc;
}

int data_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 at) {
  return noting(f, true,
                [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xRead(in, out, amount, at); });
}
int data_write(sqlite3_file* f, const void* in_bytes, int amount, sqlite3_int64 at) {
  return noting(f, false, [&](const sqlite3_io_methods& m, sqlite3_file* in) {
    return m.xWrite(in, in_bytes, amount, at);
  });
}
int data_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return noting(f, false,
                [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xTruncate(in, size); });
}
int data_sync(sqlite3_file* f, int flags) {
  return noting(f, false, [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xSync(in, flags); });
}
int data_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return noting(f, true,
                [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xFileSize(in, size); });
}
int data_lock(sqlite3_file* f, int level) {
  return noting(f, false, [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xLock(in, level); });
}
int data_unlock(sqlite3_file* f, int level) {
  return noting(f, false,
                [&](const sqlite3_io_methods& m, sqlite3_file* in) { return m.xUnlock(in, level); });
}
int data_check_reserved(sqlite3_file* f, int* reserved) {
  return noting(f, true, [&](const sqlite3_io_methods& m, sqlite3_file* in) {
    return m.xCheckReservedLock(in, reserved);
  });
}
// Size hints and the like are advice the engine ignores when they fail, so their failures are not noted.
int data_file_control(sqlite3_file* f, int op, void* arg) {
  sqlite3_file* inner = unix_file(f);
  return inner->pMethods->xFileControl(inner, op, arg);
}
int data_sector_size(sqlite3_file* f) {
  sqlite3_file* inner = unix_file(f);
  return inner->pMethods->xSectorSize(inner);
}
int data_device_characteristics(sqlite3_file* f) {
  sqlite3_file* inner = unix_file(f);
  return inner->pMethods->xDeviceCharacteristics(inner);
}

// The connection joins its file's index at its first use of it.
int join_index(DataFile& file) {
  if (file.index) return SQLITE_OK;
  if (!file.claim) return SQLITE_IOERR_SHMOPEN;
  try {
    file.index = std::make_unique<WalIndexUse>(file.claim->file());
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int data_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  DataFile& file = data_file(f);
  if (const int rc = join_index(file); rc != SQLITE_OK) return rc;
  return file.index->map(region, size, extend != 0, out);
}
int data_shm_lock(sqlite3_file* f, int offset, int count, int flags) {
  DataFile& file = data_file(f);
  if (const int rc = join_index(file); rc != SQLITE_OK) return rc;
  return file.index->lock(offset, count, flags);
}
void data_shm_barrier(sqlite3_file* f) {
  DataFile& file = data_file(f);
  if (file.index)
    file.index->barrier();
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
// There is no -shm file to delete: a stale one left by an older version is never read.
int data_shm_unmap(sqlite3_file* f, int) {
  data_file(f).index.reset();
  return SQLITE_OK;
}

int data_fetch(sqlite3_file* f, sqlite3_int64 at, int amount, void** page) {
  sqlite3_file* inner = unix_file(f);
  if (inner->pMethods->iVersion < 3) {
    *page = nullptr;
    return SQLITE_OK;
  }
  return inner->pMethods->xFetch(inner, at, amount, page);
}
int data_unfetch(sqlite3_file* f, sqlite3_int64 at, void* page) {
  sqlite3_file* inner = unix_file(f);
  if (inner->pMethods->iVersion < 3) return SQLITE_OK;
  return inner->pMethods->xUnfetch(inner, at, page);
}

const sqlite3_io_methods* data_methods() {
  static const sqlite3_io_methods methods = [] {
    sqlite3_io_methods m{};
    m.iVersion = 3;
    m.xClose = data_close;
    m.xRead = data_read;
    m.xWrite = data_write;
    m.xTruncate = data_truncate;
    m.xSync = data_sync;
    m.xFileSize = data_file_size;
    m.xLock = data_lock;
    m.xUnlock = data_unlock;
    m.xCheckReservedLock = data_check_reserved;
    m.xFileControl = data_file_control;
    m.xSectorSize = data_sector_size;
    m.xDeviceCharacteristics = data_device_characteristics;
    m.xShmMap = data_shm_map;
    m.xShmLock = data_shm_lock;
    m.xShmBarrier = data_shm_barrier;
    m.xShmUnmap = data_shm_unmap;
    m.xFetch = data_fetch;
    m.xUnfetch = data_unfetch;
    return m;
  }();
  return &methods;
}

// ---- the layer

// A main database and its log are claimed as the engine opens them. The log too: a database file put in
// the place of one another process has open (a folder copy pasted over, each file renamed over its old
// name) would otherwise be opened here with that process's live log, which the engine plays into it.
// The engine opens the log at a connection's first read, before it reads a page through it.
bool is_claimed(const char* name, int flags) {
  return name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
}

// The engine names a log after its database file.
std::string database_of_log(const std::string& log) {
  constexpr std::string_view kLogEnding = "-wal";
  return log.ends_with(kLogEnding) ? log.substr(0, log.size() - kLogEnding.size()) : log;
}

// A file is claimed by the descriptor the unix layer opened it on; a main database it took over from an
// earlier connection to the same file, without an open, is claimed by its name. A log is claimed for
// the database file its name now gives: the engine opens it as a connection's first read starts, just
// after opening that file by the same name. A log refused as another file's names the database file,
// which was replaced.
int claim_file(DataFile& file, const OpenWatch& watch, int flags) {
  const bool log = (flags & SQLITE_OPEN_WAL) != 0;
  auto claim = log             ? FileClaim::of_log(watch.fd, database_of_log(file.path))
               : watch.fd >= 0 ? FileClaim::of_open_file(watch.fd)
                               : FileClaim::of_path(file.path);
  if (!claim) {
    const bool replaced = log && claim.error() == EBUSY;
    note_fault(claim.error(), replaced ? database_of_log(file.path) : file.path, false, true, true);
    return claim.error() == EWOULDBLOCK ? SQLITE_BUSY : SQLITE_CANTOPEN;
  }
  file.claim.emplace(std::move(*claim));
  return SQLITE_OK;
}

int data_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = new (f) DataFile{};
  file->base.pMethods = nullptr;
  try {
    if (name != nullptr) file->path = name;
  } catch (const std::bad_alloc&) {
    file->~DataFile();
    return SQLITE_NOMEM;
  }
  OpenWatch watch{name};
  open_watch = name != nullptr ? &watch : nullptr;
  int opened = 0;
  sqlite3_file* inner = unix_file(f);
  const int rc = base_of(vfs)->xOpen(base_of(vfs), name, inner, flags, &opened);
  open_watch = nullptr;
  if (rc != SQLITE_OK && watch.failed) note_fault(watch.err, file->path, opens_to_read(watch.flags), true);
  const int claimed = rc == SQLITE_OK && is_claimed(name, flags) ? claim_file(*file, watch, flags) : rc;
  if (claimed != SQLITE_OK) {
    if (inner->pMethods != nullptr) inner->pMethods->xClose(inner);
    file->~DataFile();
    return claimed;
  }
  file->base.pMethods = data_methods();
  if (out_flags != nullptr) *out_flags = opened;
  if ((flags & SQLITE_OPEN_READWRITE) != 0 && (opened & SQLITE_OPEN_READONLY) != 0)
    keep_refusal(*file, watch.failed ? watch.err : 0);
  return SQLITE_OK;
}

int data_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  errno = 0;
  const int rc = base_of(vfs)->xDelete(base_of(vfs), name, sync_dir);
  if (is_fault(rc)) note_fault(errno, name, false, false);
  return rc;
}

int data_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  errno = 0;
  const int rc = base_of(vfs)->xAccess(base_of(vfs), name, flags, result);
  if (is_fault(rc)) note_fault(errno, name, true, false);
  return rc;
}

int data_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return base_of(vfs)->xFullPathname(base_of(vfs), name, size, out);
}

}  // namespace

const char* data_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    next_open = reinterpret_cast<OpenCall>(unix->xGetSystemCall(unix, "open"));
    unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(watched_open));
    static sqlite3_vfs vfs{};
    pass_to_base(vfs, unix);
    vfs.szOsFile = static_cast<int>(kInnerOffset) + unix->szOsFile;
    vfs.zName = kDataVfsName;
    vfs.xOpen = data_open;
    vfs.xDelete = data_delete;
    vfs.xAccess = data_access;
    vfs.xFullPathname = data_full_pathname;
    sqlite3_vfs_register(&vfs, 1);
  });
  return kDataVfsName;
}

void forget_file_fault() {
  noted_fault.reset();
}

std::optional<FileFault> take_file_fault() {
  return std::exchange(noted_fault, std::nullopt);
}

std::optional<int> write_refusal(std::string_view path) {
  RefusedOpens& all = refused_opens();
  std::lock_guard lock(all.mutex);
  for (const auto& [file, refusal] : all.by_file)
    if (refusal.path == path) return refusal.err;
  return std::nullopt;
}

}  // namespace quorva::db
