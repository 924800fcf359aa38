#include "support/read_only_opens.hpp"

#include <sqlite3.h>

#include <mutex>
#include <string>

namespace quorva::test {
namespace {

std::mutex aimed_mutex;
std::string aimed_file;
sqlite3_vfs* engine_vfs = nullptr;
sqlite3_vfs read_only_vfs;

// What the engine's own open does when the file refuses writing: the same open with the flags of a
// read-only one, which it then reports back.
int open_aimed_read_only(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  bool aimed = false;
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    std::lock_guard lock(aimed_mutex);
    aimed = aimed_file == name;
  }
  if (aimed) flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return engine_vfs->xOpen(engine_vfs, name, file, flags, out_flags);
}

}  // namespace

void ReadOnlyOpens::aim(const std::filesystem::path& file) {
  std::lock_guard lock(aimed_mutex);
  if (engine_vfs == nullptr) {
    engine_vfs = sqlite3_vfs_find(nullptr);
    read_only_vfs = *engine_vfs;
    read_only_vfs.pNext = nullptr;
    read_only_vfs.zName = "quorva-test-read-only";
    read_only_vfs.xOpen = open_aimed_read_only;
  }
  aimed_file = file.string();
  // Registered as the default while aimed, so every connection opened by path goes through it.
  if (aimed_file.empty())
    sqlite3_vfs_unregister(&read_only_vfs);
  else
    sqlite3_vfs_register(&read_only_vfs, 1);
}

}  // namespace quorva::test
