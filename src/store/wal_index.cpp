#include "store/wal_index.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace quorva::db {

struct WalIndex {
  std::mutex mutex;
  // Every region has the size of the first; the engine asks for one size only.
  int region_size = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> regions;
  std::vector<const WalIndexUse*> users;
};

namespace {

// The indexes of the files open in this process. An index is in it while a connection uses it.
struct Indexes {
  std::mutex mutex;
  std::map<FileId, std::shared_ptr<WalIndex>> by_file;
};

Indexes& indexes() {
  static Indexes* instance = new Indexes();
  return *instance;
}

std::uint16_t slots(int offset, int count) {
  return static_cast<std::uint16_t>((1u << (offset + count)) - (1u << offset));
}

}  // namespace

WalIndexUse::WalIndexUse(FileId file) : file_(file) {
  Indexes& all = indexes();
  std::lock_guard lock(all.mutex);
  auto& index = all.by_file[file];
  if (!index) index = std::make_shared<WalIndex>();
  {
    std::lock_guard users(index->mutex);
    index->users.push_back(this);
  }
  index_ = index;
}

WalIndexUse::~WalIndexUse() {
  Indexes& all = indexes();
  std::lock_guard lock(all.mutex);
  std::lock_guard users(index_->mutex);
  std::erase(index_->users, this);
  if (index_->users.empty()) all.by_file.erase(file_);
}

int WalIndexUse::map(int region, int size, bool extend, void volatile** out) {
  *out = nullptr;
  std::lock_guard lock(index_->mutex);
  if (index_->region_size == 0) index_->region_size = size;
  if (size != index_->region_size) return SQLITE_IOERR_SHMSIZE;
  const auto wanted = static_cast<std::size_t>(region) + 1;
  if (index_->regions.size() < wanted) {
    if (!extend) return SQLITE_OK;
    try {
      while (index_->regions.size() < wanted)
        index_->regions.push_back(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size)));
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    }
  }
  *out = index_->regions[static_cast<std::size_t>(region)].get();
  return SQLITE_OK;
}

// The rules of the engine's own index in shared memory, between the connections of one process: a shared
// lock waits for nobody's exclusive one on its slot, an exclusive lock for no lock at all on its slots,
// this connection's own included.
int WalIndexUse::lock(int offset, int count, int flags) {
  const std::uint16_t wanted = slots(offset, count);
  std::lock_guard lock(index_->mutex);
  if ((flags & SQLITE_SHM_UNLOCK) != 0) {
    shared_ &= static_cast<std::uint16_t>(~wanted);
    exclusive_ &= static_cast<std::uint16_t>(~wanted);
    return SQLITE_OK;
  }
  const bool exclusive = (flags & SQLITE_SHM_EXCLUSIVE) != 0;
  for (const WalIndexUse* user : index_->users) {
    const std::uint16_t held = exclusive ? user->shared_ | user->exclusive_ : user->exclusive_;
    if ((held & wanted) != 0) return SQLITE_BUSY;
  }
  (exclusive ? exclusive_ : shared_) |= wanted;
  return SQLITE_OK;
}

// The engine reads and writes the index with plain loads and stores and orders them by this barrier; the
// fence orders them on this processor, and the mutex passes them on to the next connection to take it.
void WalIndexUse::barrier() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::lock_guard lock(index_->mutex);
}

}  // namespace quorva::db
