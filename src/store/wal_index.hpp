#pragma once
#include <cstdint>
#include <memory>

#include "store/file_id.hpp"

namespace quorva::db {

// The index of a database's log (the engine's "shared memory") and its eight lock slots.
struct WalIndex;

// One connection's use of the log index of its database file. The index lives in this process's heap,
// never in a -shm file mapped into memory: on a copy-on-write file system a write into a mapped page
// needs a new block, and on a full disk the kernel answers that with SIGBUS. Every connection of this
// process to the same file shares one index, found by the file's identity; no other process needs to
// see it, as the file's claim (see FileClaim) keeps every other one out. The last connection to leave drops
// it, and the engine builds the next one again from the log, as it does after a crash.
class WalIndexUse {
 public:
  explicit WalIndexUse(FileId file);
  WalIndexUse(const WalIndexUse&) = delete;
  WalIndexUse& operator=(const WalIndexUse&) = delete;
  ~WalIndexUse();

  // The engine's xShmMap: region number region of size bytes, zeroed when new; nothing when it doesn't
  // exist yet and extend is false. Gives the engine's result code.
  int map(int region, int size, bool extend, void volatile** out);
  // The engine's xShmLock: slots [offset, offset + count) locked or unlocked, shared or exclusive.
  // SQLITE_BUSY when another connection's lock stands in the way.
  int lock(int offset, int count, int flags);
  // The engine's xShmBarrier: what one connection wrote into the index is seen by the others after it.
  void barrier();

 private:
  FileId file_;
  std::shared_ptr<WalIndex> index_;
  // The slots this connection holds, one bit each.
  std::uint16_t shared_ = 0;
  std::uint16_t exclusive_ = 0;
};

}  // namespace quorva::db
