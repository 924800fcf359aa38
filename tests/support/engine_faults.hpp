#pragma once
#include <filesystem>

// Faults of the disk and the folder under the database engine, which tests can't make for real (root,
// who runs them here, may write anything). Each lives for its scope, aimed at one database file.
namespace quorva::test {

// The engine opens the file read-only even when asked to write it, as it does by itself for a file or
// folder the user may not write, or a disk that refuses the write open: the open leaves cause in errno,
// as the failed write open before the engine's read-only one does.
class ReadOnlyOpens {
 public:
  explicit ReadOnlyOpens(const std::filesystem::path& file = {}, int cause = 0) { aim(file, cause); }
  ReadOnlyOpens(const ReadOnlyOpens&) = delete;
  ReadOnlyOpens& operator=(const ReadOnlyOpens&) = delete;
  ~ReadOnlyOpens() { aim({}); }
  // Aims at another file (an empty path: none); for a hook that can't reach the object.
  static void aim(const std::filesystem::path& file, int cause = 0);
};

// Once the file has a log beside it, every write into the file itself fails as a disk I/O error: the
// check-points that fold the log into it fail, and the log keeps what was written.
class FailingCheckpoints {
 public:
  explicit FailingCheckpoints(const std::filesystem::path& file);
  FailingCheckpoints(const FailingCheckpoints&) = delete;
  FailingCheckpoints& operator=(const FailingCheckpoints&) = delete;
  ~FailingCheckpoints();
};

}  // namespace quorva::test
