#pragma once
#include <filesystem>

// Faults of the disk and the folder under the database engine, which tests can't make for real (root,
// who runs them here, may write anything). Each lives for its scope, aimed at one database file.
namespace quorva::test {

// How often a fault strikes: every time, or only the first time it can.
enum class Times { Always, Once };

// The engine opens the file read-only even when asked to write it, as it does by itself for a file or
// folder the user may not write, or a disk that refuses the write open: the open leaves cause in errno,
// as the failed write open before the engine's read-only one does. Once: only the first open asked to
// write.
class ReadOnlyOpens {
 public:
  explicit ReadOnlyOpens(const std::filesystem::path& file = {}, int cause = 0, Times times = Times::Always) {
    aim(file, cause, times);
  }
  ReadOnlyOpens(const ReadOnlyOpens&) = delete;
  ReadOnlyOpens& operator=(const ReadOnlyOpens&) = delete;
  ~ReadOnlyOpens() { aim({}); }
  // Aims at another file (an empty path: none); for a hook that can't reach the object.
  static void aim(const std::filesystem::path& file, int cause = 0, Times times = Times::Always);
};

// Once the file has a log beside it, every write into the file itself fails as a disk I/O error, leaving
// cause in errno: the check-points that fold the log into it fail, and the log keeps what was written.
class FailingCheckpoints {
 public:
  explicit FailingCheckpoints(const std::filesystem::path& file, int cause = 0);
  FailingCheckpoints(const FailingCheckpoints&) = delete;
  FailingCheckpoints& operator=(const FailingCheckpoints&) = delete;
  ~FailingCheckpoints();
};

// The first write into the file's shared memory (the index of its log) fails, leaving cause in errno, as
// the engine's write that grows the -shm file does on a full or failing disk.
class FailingSharedMemory {
 public:
  explicit FailingSharedMemory(const std::filesystem::path& file = {}, int cause = 0) { aim(file, cause); }
  FailingSharedMemory(const FailingSharedMemory&) = delete;
  FailingSharedMemory& operator=(const FailingSharedMemory&) = delete;
  ~FailingSharedMemory() { aim({}); }
  // Aims at another file (an empty path: none); for a hook that can't reach the object.
  static void aim(const std::filesystem::path& file, int cause = 0);
};

}  // namespace quorva::test
