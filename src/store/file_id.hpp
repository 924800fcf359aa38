#pragma once
#include <sys/types.h>

#include <compare>

namespace quorva::db {

// A file by what it is on its disk, whatever name it was opened by.
struct FileId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileId&) const = default;
};

}  // namespace quorva::db
