#pragma once
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>

#include "store/file_id.hpp"

namespace quorva::db {

// This process's hold on a database file or its log: an exclusive flock on it, so that no other process
// opens the file while this one has it open. Each process keeps its own log index (see WalIndexUse), and two
// processes writing one file corrupt it; the data folder's lock file keeps a second copy out only while
// that file is there. The flock is taken once per file, found by its identity, and shared by
// every claim of this process on that file, so that its other connections still open it; the last claim
// to go lets it go. The engine takes only fcntl locks, which a flock does not meet.
class FileClaim {
 public:
  // Claims the file open on fd, a descriptor that stays its owner's, or joins this process's claim on
  // it. Fails with EWOULDBLOCK while another process holds the file, else with the failed call's errno.
  [[nodiscard]] static std::expected<FileClaim, int> of_open_file(int fd);
  // The same for the file at path: keeps a file this process's while none of its connections has it open.
  [[nodiscard]] static std::expected<FileClaim, int> of_path(const std::filesystem::path& path);
  // The same for a log, open on fd, of the database file now at database. A log is played into the
  // database file it is opened for, so this process's claim on it is joined only for that same file;
  // fails with EBUSY for another (a file since put in that one's place by its name).
  [[nodiscard]] static std::expected<FileClaim, int> of_log(int fd, const std::filesystem::path& database);
  FileClaim(FileClaim&& other) noexcept;
  FileClaim& operator=(FileClaim&&) = delete;
  ~FileClaim();

  FileId file() const { return file_; }

 private:
  enum class Descriptor { Borrowed, Owned };
  explicit FileClaim(FileId file);
  [[nodiscard]] static std::expected<FileClaim, int> claim(int fd, Descriptor kind,
                                                           std::optional<FileId> log_of = std::nullopt);
  FileId file_;
  pid_t owner_;
  bool held_ = true;
};

}  // namespace quorva::db
