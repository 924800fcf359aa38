#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "support/test_support.hpp"

// A full disk on a copy-on-write file system, for real: a small btrfs image mounted on a loop device.
namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::test_key;

bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shell_quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// A btrfs file system of 128 MB in an image file, mounted for the test's time. Making one needs
// mkfs.btrfs (btrfs-progs, which set-up installs) and mounting it needs root and a loop device.
class BtrfsMount {
 public:
  explicit BtrfsMount(const fs::path& folder) : image_(folder / "btrfs.img"), at_(folder / "mnt") {}
  BtrfsMount(const BtrfsMount&) = delete;
  BtrfsMount& operator=(const BtrfsMount&) = delete;
  ~BtrfsMount() {
    if (mounted_ && !run_quietly("umount " + shell_quoted(at_)))
      run_quietly("umount -l " + shell_quoted(at_));
  }

  // Why it can't be mounted here; nothing once it is.
  std::optional<std::string> mount() {
    if (::geteuid() != 0) return "mounting a btrfs image needs root";
    if (!run_quietly("command -v mkfs.btrfs")) return "mkfs.btrfs is missing (btrfs-progs)";
    std::error_code ec;
    fs::create_directories(at_, ec);
    if (ec) return "can't make the mount point: " + ec.message();
    { std::ofstream(image_.string()).close(); }
    fs::resize_file(image_, 128u << 20, ec);
    if (ec) return "can't make the image: " + ec.message();
    if (!run_quietly("mkfs.btrfs -q " + shell_quoted(image_))) return "mkfs.btrfs failed";
    if (!run_quietly("mount -o loop " + shell_quoted(image_) + " " + shell_quoted(at_)))
      return "this machine can't mount a btrfs image on a loop device";
    mounted_ = true;
    return std::nullopt;
  }
  const fs::path& at() const { return at_; }

 private:
  fs::path image_;
  fs::path at_;
  bool mounted_ = false;
};

// Writes the file until the disk takes no more, in large pieces and then in small ones.
void fill_disk(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> piece(1 << 20, 'x');
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{512}})
    while (::write(fd, piece.data(), size) == static_cast<ssize_t>(size)) {
    }
  (void)::fsync(fd);
  ::close(fd);
}

void free_disk(const fs::path& filler) {
  fs::remove(filler);
  ::sync();
}

constexpr std::string_view kSave = "INSERT INTO saves (n, pad) VALUES (?1, randomblob(3000))";

// Saves numbered from the first until one is refused; gives the last number acknowledged.
struct Saves {
  int acknowledged = 0;
  std::optional<DbError> refused;
};
Saves save_until_refused(db::Db& db, int first) {
  Saves saves{first - 1, std::nullopt};
  // More than the whole file system holds, so a refusal must come.
  for (int n = first; n < first + 40000; ++n) {
    auto saved = db.run(kSave, n);
    if (!saved) {
      saves.refused = saved.error();
      return saves;
    }
    saves.acknowledged = n;
  }
  return saves;
}

// Every number from 1 to last is there once.
void expect_saves_kept(const fs::path& file, int last) {
  auto db = db::Db::open(file, test_key());
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(*(*db)->one_int("SELECT count(DISTINCT n) FROM saves WHERE n BETWEEN 1 AND ?1", last), last);
  EXPECT_EQ(*(*db)->one_int("SELECT max(n) FROM saves"), last);
}

void expect_full_disk(const DbError& error, const fs::path& folder) {
  EXPECT_EQ(error.disk_fault(), DiskFault::Full) << error.text();
  EXPECT_TRUE(error.text().starts_with("the disk is full, so " + folder.string() + "/quorva.db"))
      << error.text();
}

// On a copy-on-write file system a write into a page of the log's index needs a new block. Mapped from a
// file, as the engine keeps the index by itself, that write on a full disk ended the program by SIGBUS.
TEST(FullDisk, RefusesTheSaveOnBtrfsAndKeepsEveryAcknowledgedSave) {
  TempDir dir;
  BtrfsMount btrfs(dir.path());
  if (auto why_not = btrfs.mount()) GTEST_SKIP() << *why_not;
  const fs::path file = btrfs.at() / "quorva.db";
  const fs::path filler = btrfs.at() / "filler";
  {
    auto db = db::Db::open(file, test_key());
    ASSERT_TRUE(db) << db.error().text();
    ASSERT_TRUE((*db)->exec("CREATE TABLE saves (n INTEGER, pad BLOB)"));
    ASSERT_TRUE((*db)->run(kSave, 1));
    fill_disk(filler);
    Saves saves = save_until_refused(**db, 2);
    ASSERT_TRUE(saves.refused) << "the disk never filled";
    expect_full_disk(*saves.refused, btrfs.at());
    // The program goes on: the next save is refused the same way, and once there is room it is kept.
    auto again = (*db)->run(kSave, saves.acknowledged + 1);
    ASSERT_FALSE(again);
    expect_full_disk(again.error(), btrfs.at());
    free_disk(filler);
    ASSERT_TRUE((*db)->run(kSave, saves.acknowledged + 1));
    expect_saves_kept(file, saves.acknowledged + 1);
  }
}

// A run that fills the disk is killed with its saves in the log (and, from an older version, a -shm file
// beside it); the start after it, on the disk still full, must not crash either.
TEST(FullDisk, StartAfterAKillOnAFullBtrfsKeepsEveryAcknowledgedSave) {
  TempDir dir;
  BtrfsMount btrfs(dir.path());
  if (auto why_not = btrfs.mount()) GTEST_SKIP() << *why_not;
  const fs::path file = btrfs.at() / "quorva.db";
  const fs::path filler = btrfs.at() / "filler";
  int acknowledged[2];
  ASSERT_EQ(::pipe(acknowledged), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(acknowledged[0]);
    auto db = db::Db::open(file, test_key());
    if (!db || !(*db)->exec("CREATE TABLE saves (n INTEGER, pad BLOB)")) ::_exit(1);
    bool filled = false;
    for (int n = 1; n < 40000; ++n) {
      if (n == 50 && !filled) {
        fill_disk(filler);
        filled = true;
      }
      if (!(*db)->run(kSave, n)) ::_exit(0);  // killed: no close, so the last saves are only in the log
      if (::write(acknowledged[1], &n, sizeof n) != sizeof n) ::_exit(1);
    }
    ::_exit(1);
  }
  ::close(acknowledged[1]);
  int last = 0;
  for (int n = 0; ::read(acknowledged[0], &n, sizeof n) == sizeof n;)
    last = n;
  ::close(acknowledged[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the saving run ended "
      << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status)) : "");
  ASSERT_GE(last, 49);
  if (!fs::exists(btrfs.at() / "quorva.db-shm"))
    test::write_file(btrfs.at() / "quorva.db-shm", std::string(65536, '\x5a'));
  {
    auto db = db::Db::open(file, test_key());
    if (db)
      EXPECT_EQ(*(*db)->one_int("SELECT max(n) FROM saves"), last);
    else
      expect_full_disk(db.error(), btrfs.at());
  }
  free_disk(filler);
  expect_saves_kept(file, last);
}

}  // namespace
}  // namespace quorva
