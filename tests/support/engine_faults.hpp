#pragma once
#include <cerrno>
#include <filesystem>

// Faults of the disk and the folder under the database engine, which tests can't make for real (root,
// who runs them here, may write anything). They are made at the engine's own system calls, so the engine
// and the program's file layer above them answer as they would to the kernel. Each lives for its scope,
// aimed at one file by the path the engine gives it.
namespace quorva::test {

// How often a fault strikes: every time, or only the first time it can.
enum class Times { Always, Once };

// Which opens of a file fail: those that ask to write it, or every one, as a failing disk (EIO) refuses
// opens to read too.
enum class Opens { ToWrite, All };

// Every open of the file that asks to write it (or, with Opens::All, every open) fails, leaving cause in
// errno, as on a full disk (ENOSPC; EDQUOT over a quota), a failing one (EIO) or a folder that refuses
// writing (EACCES). The engine then opens a file that is there read-only, as it does by itself, and can't
// open one it was to create. Once: only the first such open after the first `spared` have gone through.
class FailingOpens {
 public:
  explicit FailingOpens(const std::filesystem::path& file = {}, int cause = EACCES,
                        Times times = Times::Always, int spared = 0, Opens which = Opens::ToWrite) {
    aim(file, cause, times, spared, which);
  }
  FailingOpens(const FailingOpens&) = delete;
  FailingOpens& operator=(const FailingOpens&) = delete;
  ~FailingOpens() { aim({}); }
  // Aims at another file (an empty path: none); for a hook that can't reach the object.
  static void aim(const std::filesystem::path& file, int cause = EACCES, Times times = Times::Always,
                  int spared = 0, Opens which = Opens::ToWrite);
};

// Which writes into a file fail: all of them, or those made once the file has a log beside it, so that
// the check-points that fold the log into it fail and the log keeps what was written.
enum class Writes { All, WhileLogged };

// Writes into the file fail, leaving cause in errno.
class FailingWrites {
 public:
  FailingWrites(const std::filesystem::path& file, int cause, Writes which = Writes::All);
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;
  ~FailingWrites();
};

}  // namespace quorva::test
