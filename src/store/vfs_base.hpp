#pragma once

struct sqlite3_vfs;

namespace quorva::db {

// The file layer that a wrapping one passes its calls on to (kept in its pAppData).
sqlite3_vfs* base_of(sqlite3_vfs* vfs);

// Fills the methods of a file layer that wraps another (its base, kept in pAppData) that it does not
// change: loading extensions, randomness, sleeping, the time and the last error are the base's.
void pass_to_base(sqlite3_vfs& vfs, sqlite3_vfs* base);

}  // namespace quorva::db
