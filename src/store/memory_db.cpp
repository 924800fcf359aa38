#include "store/memory_db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "store/data_vfs.hpp"
#include "store/vfs_base.hpp"

namespace quorva::db {

// The bytes of one memory file: the file is [offset, offset + size) of its buffer, a large buffer taken
// over whole or else bytes.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  platform::LargeBuffer adopted;
  std::size_t offset = 0;
  std::size_t size = 0;
  // Never written, so its pages can be handed to the engine where they lie.
  bool read_only = false;

  std::uint8_t* data() { return (adopted.size() > 0 ? adopted.data() : bytes.data()) + offset; }
  // Grows the buffer to hold the file up to end; the new bytes are zeros. A taken-over buffer too
  // small for that is first copied into bytes.
  void make_room(std::size_t end) {
    if (adopted.size() > 0) {
      if (offset + end <= adopted.size()) return;
      bytes.assign(adopted.data(), adopted.data() + adopted.size());
      adopted = platform::LargeBuffer();
    }
    if (offset + end > bytes.size()) bytes.resize(offset + end);
  }
  // The whole buffer as bytes.
  std::vector<std::uint8_t> take_bytes() {
    if (adopted.size() == 0) return std::move(bytes);
    std::vector<std::uint8_t> copy(adopted.data(), adopted.data() + adopted.size());
    adopted = platform::LargeBuffer();
    return copy;
  }
};

namespace {

using File = MemoryFile;

constexpr const char* kVfsName = "quorva-memory";
// Names under this prefix (the database and its journal) are memory files; no real path starts so.
constexpr std::string_view kPrefix = ":quorva-memory:";

bool is_memory_name(const char* name) {
  return name != nullptr && std::string_view(name).starts_with(kPrefix);
}

// The memory files by name. The engine opens each through one connection at a time; the map itself is
// shared by every thread.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<File>, std::less<>> files;
};

Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

std::shared_ptr<File> find_file(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.files.find(name);
  return it == r.files.end() ? nullptr : it->second;
}

void put_file(const std::string& name, std::shared_ptr<File> file) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.files[name] = std::move(file);
}

void drop_file(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.files.find(name); it != r.files.end()) r.files.erase(it);
}

// ---- the open file

struct OpenFile {
  sqlite3_file base;  // first, so the engine's pointer is ours
  std::shared_ptr<File> file;
};

File& file_of(sqlite3_file* f) {
  return *reinterpret_cast<OpenFile*>(f)->file;
}

int mem_close(sqlite3_file* f) {
  reinterpret_cast<OpenFile*>(f)->~OpenFile();
  return SQLITE_OK;
}

int mem_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 at) {
  File& file = file_of(f);
  const auto want = static_cast<std::size_t>(amount);
  const auto from = static_cast<std::size_t>(at);
  const std::size_t have = from < file.size ? std::min(want, file.size - from) : 0;
  if (have > 0) std::memcpy(out, file.data() + from, have);
  if (have == want) return SQLITE_OK;
  std::memset(static_cast<std::uint8_t*>(out) + have, 0, want - have);
  return SQLITE_IOERR_SHORT_READ;
}

int mem_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 at) {
  File& file = file_of(f);
  if (file.read_only) return SQLITE_READONLY;
  const auto end = static_cast<std::size_t>(at) + static_cast<std::size_t>(amount);
  try {
    file.make_room(end);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  std::memcpy(file.data() + static_cast<std::size_t>(at), in, static_cast<std::size_t>(amount));
  file.size = std::max(file.size, end);
  return SQLITE_OK;
}

int mem_truncate(sqlite3_file* f, sqlite3_int64 size) {
  File& file = file_of(f);
  if (file.read_only) return SQLITE_READONLY;
  const auto to = static_cast<std::size_t>(size);
  try {
    file.make_room(to);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (to > file.size) std::memset(file.data() + file.size, 0, to - file.size);
  file.size = to;
  return SQLITE_OK;
}

int mem_sync(sqlite3_file*, int) {
  return SQLITE_OK;
}

int mem_file_size(sqlite3_file* f, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(file_of(f).size);
  return SQLITE_OK;
}

// One connection at a time uses a memory file: every lock is granted.
int mem_lock(sqlite3_file*, int) {
  return SQLITE_OK;
}

int mem_check_reserved(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}

int mem_file_control(sqlite3_file* f, int op, void* arg) {
  if (op != SQLITE_FCNTL_SIZE_HINT) return SQLITE_NOTFOUND;
  try {
    File& file = file_of(f);
    const std::size_t end = file.offset + static_cast<std::size_t>(*static_cast<sqlite3_int64*>(arg));
    if (end > file.adopted.size()) file.bytes.reserve(end);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int mem_sector_size(sqlite3_file*) {
  return 4096;
}

int mem_device_characteristics(sqlite3_file*) {
  return 0;
}

// A page of a read-only file in place, as a memory-mapped file would give it; any other file is read
// through mem_read. So is the last page: the engine may read a few bytes past a damaged page, which must
// land in the file (or in the padding of its page cache), never past the buffer's end.
int mem_fetch(sqlite3_file* f, sqlite3_int64 at, int amount, void** page) {
  File& file = file_of(f);
  const auto from = static_cast<std::size_t>(at);
  const auto span = 2 * static_cast<std::size_t>(amount);
  const bool followed = from <= file.size && span <= file.size - from;
  *page = file.read_only && followed ? file.data() + from : nullptr;
  return SQLITE_OK;
}

int mem_unfetch(sqlite3_file*, sqlite3_int64, void*) {
  return SQLITE_OK;
}

// No shared memory, so a memory file is never in WAL mode.
const sqlite3_io_methods* memory_methods() {
  static const sqlite3_io_methods methods = [] {
    sqlite3_io_methods m{};
    m.iVersion = 3;
    m.xClose = mem_close;
    m.xRead = mem_read;
    m.xWrite = mem_write;
    m.xTruncate = mem_truncate;
    m.xSync = mem_sync;
    m.xFileSize = mem_file_size;
    m.xLock = mem_lock;
    m.xUnlock = mem_lock;
    m.xCheckReservedLock = mem_check_reserved;
    m.xFileControl = mem_file_control;
    m.xSectorSize = mem_sector_size;
    m.xDeviceCharacteristics = mem_device_characteristics;
    m.xFetch = mem_fetch;
    m.xUnfetch = mem_unfetch;
    return m;
  }();
  return &methods;
}

// ---- the VFS: memory names here, every other name to the data's file layer

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  const bool memory = name == nullptr || is_memory_name(name);
  if (!memory) return base_of(vfs)->xOpen(base_of(vfs), name, f, flags, out_flags);
  std::shared_ptr<File> file;
  try {
    // A file without a name (a temporary) is a memory file too, so nothing of it touches the disk.
    if (name != nullptr) file = find_file(name);
    if (!file) {
      if (name != nullptr && (flags & SQLITE_OPEN_CREATE) == 0) return SQLITE_CANTOPEN;
      file = std::make_shared<File>();
      if (name != nullptr) put_file(name, file);
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  auto* open = new (f) OpenFile{};
  open->base.pMethods = memory_methods();
  open->file = std::move(file);
  if (out_flags != nullptr) *out_flags = flags;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  if (!is_memory_name(name)) return base_of(vfs)->xDelete(base_of(vfs), name, sync_dir);
  drop_file(name);
  return SQLITE_OK;
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  if (!is_memory_name(name)) return base_of(vfs)->xAccess(base_of(vfs), name, flags, result);
  *result = find_file(name) != nullptr ? 1 : 0;
  return SQLITE_OK;
}

int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  if (!is_memory_name(name)) return base_of(vfs)->xFullPathname(base_of(vfs), name, size, out);
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

// Registered once, never as the default, over the data's file layer; its files are large enough for
// either kind of open file.
const char* memory_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(data_vfs());
    static sqlite3_vfs vfs{};
    pass_to_base(vfs, base);
    vfs.szOsFile = std::max(base->szOsFile, static_cast<int>(sizeof(OpenFile)));
    vfs.zName = kVfsName;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_pathname;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

std::string next_name() {
  static std::atomic<std::uint64_t> counter{0};
  return std::string(kPrefix) + std::to_string(++counter);
}

}  // namespace

MemoryDatabase::MemoryDatabase(std::string name, std::shared_ptr<MemoryFile> file, std::unique_ptr<Db> db)
    : name_(std::move(name)), file_(std::move(file)), db_(std::move(db)) {}

MemoryDatabase::MemoryDatabase(MemoryDatabase&& other) noexcept
    : name_(std::exchange(other.name_, {})), file_(std::move(other.file_)), db_(std::move(other.db_)) {}

MemoryDatabase::~MemoryDatabase() {
  db_.reset();
  if (!name_.empty()) {
    drop_file(name_);
    drop_file(name_ + "-journal");
  }
}

std::expected<MemoryDatabase, DbError> MemoryDatabase::open_file(std::shared_ptr<MemoryFile> file) {
  const char* vfs = memory_vfs();
  std::string name = next_name();
  put_file(name, file);
  auto db = Db::open_unkeyed(name, vfs);
  if (!db) {
    drop_file(name);
    return std::unexpected(db.error());
  }
  return MemoryDatabase(std::move(name), std::move(file), std::move(*db));
}

std::expected<MemoryDatabase, DbError> MemoryDatabase::create() {
  return open_file(std::make_shared<File>());
}

namespace {

// A file of bytes [offset, offset + size) of a buffer that holds buffer_size, before the buffer is given to
// it.
std::expected<std::shared_ptr<File>, DbError> file_within(std::size_t buffer_size, std::size_t offset,
                                                          std::size_t size) {
  if (offset > buffer_size || size > buffer_size - offset)
    return std::unexpected(DbError::sql("the image lies outside its buffer"));
  auto file = std::make_shared<File>();
  file->offset = offset;
  file->size = size;
  return file;
}

}  // namespace

std::expected<MemoryDatabase, DbError> MemoryDatabase::adopt(std::vector<std::uint8_t> buffer,
                                                             std::size_t offset, std::size_t size) {
  auto file = file_within(buffer.size(), offset, size);
  if (!file) return std::unexpected(file.error());
  (*file)->bytes = std::move(buffer);
  return open_file(std::move(*file));
}

std::expected<MemoryDatabase, DbError> MemoryDatabase::adopt(platform::LargeBuffer buffer, std::size_t offset,
                                                             std::size_t size) {
  auto file = file_within(buffer.size(), offset, size);
  if (!file) return std::unexpected(file.error());
  (*file)->adopted = std::move(buffer);
  return open_file(std::move(*file));
}

std::expected<MemoryDatabase, DbError> MemoryDatabase::adopt_read_only(platform::LargeBuffer buffer,
                                                                       std::size_t offset, std::size_t size) {
  auto file = file_within(buffer.size(), offset, size);
  if (!file) return std::unexpected(file.error());
  (*file)->adopted = std::move(buffer);
  (*file)->read_only = true;
  auto memory = open_file(std::move(*file));
  if (!memory) return memory;
  // Reading pages where they lie saves copying each into the page cache.
  if (auto r = memory->db().exec("PRAGMA mmap_size = " + std::to_string(size) + ";"); !r)
    return std::unexpected(r.error());
  return memory;
}

void MemoryDatabase::reserve(std::size_t bytes) {
  if (file_->offset + bytes > file_->adopted.size()) file_->bytes.reserve(file_->offset + bytes);
}

std::expected<std::vector<std::uint8_t>, DbError> MemoryDatabase::take_image() && {
  if (auto closed = db_->close(); !closed) return std::unexpected(closed.error());
  File& file = *file_;
  std::vector<std::uint8_t> bytes = file.take_bytes();
  bytes.resize(file.offset + file.size);
  if (file.offset > 0) bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(file.offset));
  return bytes;
}

}  // namespace quorva::db
