#include "store/file_claim.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "store/db.hpp"
#include "store/memory_db.hpp"
#include "support/test_support.hpp"

// Each process keeps its own log index, so the file layer keeps a database file to one process: another
// one is refused while this one has it open, this one's own connections are not.
namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::in_another_process;
using test::open_test_db;
using test::TempDir;
using test::test_key;

// What an open of a file met; another process's exit code.
constexpr int kOpened = 0;
constexpr int kRefused = 1;
constexpr int kOtherError = 2;
// This process's own open of a file renamed over the one it has open, by the log beside them.
constexpr int kReplaced = 3;

int met(const std::expected<void, DbError>& opened, const fs::path& file) {
  if (opened) return kOpened;
  if (std::holds_alternative<DbError::InUse>(opened.error().value())) return kRefused;
  const std::string replaced =
      "database error: " + file.string() + " was replaced by another file while Quorva had it open";
  return opened.error().text() == replaced ? kReplaced : kOtherError;
}

std::expected<void, DbError> opened(const std::expected<std::unique_ptr<db::Db>, DbError>& db) {
  if (!db) return std::unexpected(db.error());
  return {};
}

// Each way the program opens a database file, tried in another process.
struct Way {
  const char* name;
  std::function<int(const fs::path&)> open;
};
const Way kWays[] = {
    {"Db::open", [](const fs::path& file) { return met(opened(db::Db::open(file, test_key())), file); }},
    {"another connection",
     [](const fs::path& file) { return met(opened(db::Db::open_another(file, test_key())), file); }},
    {"attached to a memory database",
     [](const fs::path& file) {
       auto memory = db::MemoryDatabase::create();
       if (!memory) return kOtherError;
       return met(memory->db().attach(file, "live", test_key()), file);
     }},
    {"a claim without a connection",
     [](const fs::path& file) {
       auto claim = db::FileClaim::of_path(file);
       if (claim) return kOpened;
       return claim.error() == EWOULDBLOCK ? kRefused : kOtherError;
     }},
};

void expect_every_way(const fs::path& file, int expected) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    EXPECT_EQ(in_another_process([&] { return way.open(file); }), expected);
  }
}

std::int64_t saves_in(db::Db& db) {
  return db.one_int("SELECT count(*) FROM saves").value().value_or(-1);
}

class FileClaim : public ::testing::Test {
 protected:
  TempDir dir_;
  const fs::path file_ = dir_ / "quorva.db";
};

TEST_F(FileClaim, AnotherProcessIsRefusedUntilTheLastConnectionCloses) {
  auto first = open_test_db(file_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->exec("CREATE TABLE saves (n INTEGER); INSERT INTO saves VALUES (1);"));
  // The backup's snapshot connection, and a restore opening the live file again, are this process's own.
  auto snapshot = db::Db::open_another(file_, test_key());
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  auto reopened = db::Db::open(file_, test_key());
  ASSERT_TRUE(reopened) << reopened.error().text();

  expect_every_way(file_, kRefused);
  // The refused process changed nothing: this one goes on saving, and every connection sees it.
  ASSERT_TRUE(first->run("INSERT INTO saves VALUES (2)"));
  EXPECT_EQ(saves_in(**snapshot), 2);
  EXPECT_EQ(*(*reopened)->one_text("PRAGMA integrity_check"), "ok");

  first.reset();
  reopened->reset();
  EXPECT_EQ(in_another_process([&] { return kWays[0].open(file_); }), kRefused)
      << "a connection is still open";
  snapshot->reset();
  expect_every_way(file_, kOpened);
  auto again = open_test_db(file_);
  ASSERT_TRUE(again);
  EXPECT_EQ(saves_in(*again), 2);
}

// A restore holds the live file and the restored one between closing the one and opening the other.
TEST_F(FileClaim, AClaimKeepsTheFileAfterItsConnectionsClose) {
  auto db = open_test_db(file_);
  ASSERT_TRUE(db);
  auto claim = db::FileClaim::of_path(file_);
  ASSERT_TRUE(claim);
  db.reset();
  expect_every_way(file_, kRefused);
  {
    auto moved = std::move(*claim);
    auto joined = db::FileClaim::of_path(file_);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->file(), moved.file());
  }
  expect_every_way(file_, kOpened);
}

// A file put in the place of this one's (written aside and renamed over it, as sync tools do) is another
// file, but the log beside it is still this process's live one, which an open of the new file would play
// into it. Every way of opening the new file is refused, in another process as in this one (the hourly
// backup's connection), though the new file alone is not; the new file stays as it was put there, and
// once this one is closed it opens with its own data.
TEST_F(FileClaim, TheLogOfAFileRenamedOverThisOneIsOpenedForNoOtherFile) {
  const fs::path copy = dir_ / "copy.db";
  {
    auto copied = open_test_db(copy);
    ASSERT_TRUE(copied);
    ASSERT_TRUE(copied->exec("CREATE TABLE copied (n INTEGER); INSERT INTO copied VALUES (7);"));
  }
  const std::string pasted = test::read_file(copy);
  auto db = open_test_db(file_);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE saves (n INTEGER); INSERT INTO saves VALUES (1);"));
  fs::rename(copy, file_);

  const int in_another[] = {kRefused, kRefused, kRefused, kOpened};
  const int in_this[] = {kReplaced, kReplaced, kReplaced, kOpened};
  static_assert(std::size(in_another) == std::size(kWays) && std::size(in_this) == std::size(kWays));
  for (std::size_t way = 0; way < std::size(kWays); ++way) {
    SCOPED_TRACE(kWays[way].name);
    EXPECT_EQ(in_another_process([&] { return kWays[way].open(file_); }), in_another[way]);
    EXPECT_EQ(kWays[way].open(file_), in_this[way]);
    EXPECT_TRUE(test::read_file(file_) == pasted) << "the new file was written";
  }
  ASSERT_TRUE(db->run("INSERT INTO saves VALUES (2)"));
  EXPECT_EQ(saves_in(*db), 2);
  EXPECT_EQ(*db->one_text("PRAGMA integrity_check"), "ok");

  db.reset();
  auto reopened = open_test_db(file_);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened->one_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(reopened->one_int("SELECT n FROM copied").value(), 7);
  EXPECT_EQ(*reopened->one_int("SELECT count(*) FROM sqlite_master WHERE name = 'saves'"), 0);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// While the live connection reads, the engine keeps the descriptor of a closing connection for the next
// one to open the file (closing it would drop the reader's lock); the backup's connection comes and goes
// so every round, and its claim must not leave a descriptor behind each time.
TEST_F(FileClaim, ConnectionsComingAndGoingBesideAReaderLeaveNoDescriptorOpen) {
  auto live = open_test_db(file_);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->exec("CREATE TABLE saves (n INTEGER); BEGIN; SELECT count(*) FROM saves;"));
  const std::size_t before = open_descriptors();
  for (int round = 0; round < 20; ++round) {
    auto snapshot = db::Db::open_another(file_, test_key());
    ASSERT_TRUE(snapshot) << snapshot.error().text();
  }
  EXPECT_LE(open_descriptors(), before + 1);
  ASSERT_TRUE(live->exec("COMMIT;"));
}

}  // namespace
}  // namespace quorva
