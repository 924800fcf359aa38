#pragma once
#include <filesystem>

namespace quorva::test {

// While it lives, the engine opens the aimed-at database file read-only even when asked to write it, as
// it does by itself for a file or folder the user may not write (which root, who runs the tests here,
// always may). One at a time.
class ReadOnlyOpens {
 public:
  explicit ReadOnlyOpens(const std::filesystem::path& file = {}) { aim(file); }
  ReadOnlyOpens(const ReadOnlyOpens&) = delete;
  ReadOnlyOpens& operator=(const ReadOnlyOpens&) = delete;
  ~ReadOnlyOpens() { aim({}); }
  // Aims at another file (an empty path: none); for a hook that can't reach the object.
  static void aim(const std::filesystem::path& file);
};

}  // namespace quorva::test
