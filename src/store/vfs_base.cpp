#include "store/vfs_base.hpp"

#include <sqlite3.h>

namespace quorva::db {
namespace {

sqlite3_vfs* base_vfs(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

void* base_dl_open(sqlite3_vfs* vfs, const char* file) {
  return base_vfs(vfs)->xDlOpen(base_vfs(vfs), file);
}
void base_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  base_vfs(vfs)->xDlError(base_vfs(vfs), size, out);
}
void (*base_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return base_vfs(vfs)->xDlSym(base_vfs(vfs), handle, symbol);
}
void base_dl_close(sqlite3_vfs* vfs, void* handle) {
  base_vfs(vfs)->xDlClose(base_vfs(vfs), handle);
}
int base_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return base_vfs(vfs)->xRandomness(base_vfs(vfs), size, out);
}
int base_sleep(sqlite3_vfs* vfs, int microseconds) {
  return base_vfs(vfs)->xSleep(base_vfs(vfs), microseconds);
}
int base_current_time(sqlite3_vfs* vfs, double* now) {
  return base_vfs(vfs)->xCurrentTime(base_vfs(vfs), now);
}
int base_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return base_vfs(vfs)->xGetLastError(base_vfs(vfs), size, out);
}
int base_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return base_vfs(vfs)->xCurrentTimeInt64(base_vfs(vfs), now);
}

}  // namespace

void pass_to_base(sqlite3_vfs& vfs, sqlite3_vfs* base) {
  vfs.iVersion = 2;
  vfs.mxPathname = base->mxPathname;
  vfs.pAppData = base;
  vfs.xDlOpen = base_dl_open;
  vfs.xDlError = base_dl_error;
  vfs.xDlSym = base_dl_sym;
  vfs.xDlClose = base_dl_close;
  vfs.xRandomness = base_randomness;
  vfs.xSleep = base_sleep;
  vfs.xCurrentTime = base_current_time;
  vfs.xGetLastError = base_last_error;
  vfs.xCurrentTimeInt64 = base_current_time_int64;
}

}  // namespace quorva::db
