/*
 * Lets a wrapping SQLite VFS forward the calls it leaves unchanged. pass_to_base stores the base
 * VFS in pAppData and installs forwarders; each one reads the base back through base_of and calls
 * the same method on it, passing the base as its own vfs argument. The open, delete, access and
 * path methods, szOsFile and zName are not set here, so the caller fills them before registering
 * the wrapper.
 */
#include "store/vfs_base.hpp"

#include <sqlite3.h>

namespace quorva::db {

// This holds only for a VFS filled by pass_to_base, whose pAppData is the base.
sqlite3_vfs* base_of(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

namespace {

void* base_dl_open(sqlite3_vfs* vfs, const char* file) {
  return base_of(vfs)->xDlOpen(base_of(vfs), file);
}
void base_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  base_of(vfs)->xDlError(base_of(vfs), size, out);
}
void (*base_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return base_of(vfs)->xDlSym(base_of(vfs), handle, symbol);
}
void base_dl_close(sqlite3_vfs* vfs, void* handle) {
  base_of(vfs)->xDlClose(base_of(vfs), handle);
}
int base_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return base_of(vfs)->xRandomness(base_of(vfs), size, out);
}
int base_sleep(sqlite3_vfs* vfs, int microseconds) {
  return base_of(vfs)->xSleep(base_of(vfs), microseconds);
}
int base_current_time(sqlite3_vfs* vfs, double* now) {
  return base_of(vfs)->xCurrentTime(base_of(vfs), now);
}
int base_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return base_of(vfs)->xGetLastError(base_of(vfs), size, out);
}
int base_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return base_of(vfs)->xCurrentTimeInt64(base_of(vfs), now);
}

}  // namespace

void pass_to_base(sqlite3_vfs& vfs, sqlite3_vfs* base) {
  // Version 2 lets the engine call xCurrentTimeInt64. mxPathname is copied so that paths the base
  // accepts fit the buffers the engine sizes from the wrapper.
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
