#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/text.hpp"
#include "store/db.hpp"
#include "store/wal_index.hpp"
#include "support/test_support.hpp"

// The log's index kept in the process's memory, as the engine uses it: one writer and readers, each on
// a connection of its own, the backup's snapshot among them.
namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::open_test_db;
using test::read_file;
using test::TempDir;
using test::test_key;

std::unique_ptr<db::Db> another(const fs::path& file) {
  auto db = db::Db::open_another(file, test_key());
  if (!db) ADD_FAILURE() << db.error().text();
  return db ? std::move(*db) : nullptr;
}

std::int64_t count_of(db::Db& db) {
  return db.one_int("SELECT count(*) FROM saves").value().value_or(-1);
}

// The checkpoint's busy flag: 1 while a reader keeps it from folding the whole log in.
std::int64_t fold_log(db::Db& db) {
  auto q = db.query("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_TRUE(q && *q->next());
  return q->int64(0);
}

TEST(WalIndex, ReaderKeepsItsSnapshotWhileTheWriterSaves) {
  TempDir dir;
  const fs::path file = dir / "quorva.db";
  auto writer = open_test_db(file);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->exec("CREATE TABLE saves (n INTEGER); INSERT INTO saves VALUES (1);"));
  auto reader = another(file);
  ASSERT_TRUE(reader);
  // Busy answers come at once, not after the five seconds' wait.
  ASSERT_TRUE(writer->exec("PRAGMA busy_timeout = 0;"));
  ASSERT_TRUE(reader->exec("PRAGMA busy_timeout = 0;"));

  ASSERT_TRUE(reader->exec("BEGIN;"));
  EXPECT_EQ(count_of(*reader), 1);
  for (int n = 2; n <= 6; ++n)
    ASSERT_TRUE(writer->run("INSERT INTO saves VALUES (?1)", n));
  EXPECT_EQ(count_of(*writer), 6);
  EXPECT_EQ(count_of(*reader), 1) << "the reader's snapshot moved";
  EXPECT_EQ(fold_log(*writer), 1) << "the log was folded under the reader's snapshot";

  // One writer at a time.
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE;"));
  auto second = reader->exec("COMMIT; BEGIN IMMEDIATE;");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "database error: database is locked");
  ASSERT_TRUE(writer->exec("COMMIT;"));
  if (reader->in_transaction()) {
    ASSERT_TRUE(reader->exec("ROLLBACK;"));
  }

  EXPECT_EQ(count_of(*reader), 6);
  EXPECT_EQ(fold_log(*writer), 0);
  EXPECT_EQ(fs::file_size(dir / "quorva.db-wal"), 0u);
  EXPECT_FALSE(fs::exists(dir / "quorva.db-shm")) << "the index went into a file";
}

// The lock slots between two connections of this process, by the engine's rules for its shared memory:
// most lock rounds last within one engine call, so not every clash shows through the engine.
TEST(WalIndex, LockSlotsFollowTheEnginesRules) {
  constexpr int kShared = SQLITE_SHM_LOCK | SQLITE_SHM_SHARED;
  constexpr int kExclusive = SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE;
  struct SlotLock {
    int offset;
    int count;
    int flags;
  };
  struct LockCase {
    const char* name;
    SlotLock held;   // by the first connection
    SlotLock asked;  // by the second, or the first again
    bool same_connection;
    int answer;
  };
  const LockCase cases[] = {
      {"shared beside shared", {3, 1, kShared}, {3, 1, kShared}, false, SQLITE_OK},
      {"exclusive over shared", {3, 1, kShared}, {3, 1, kExclusive}, false, SQLITE_BUSY},
      {"shared under exclusive", {3, 1, kExclusive}, {3, 1, kShared}, false, SQLITE_BUSY},
      {"exclusive over exclusive", {0, 1, kExclusive}, {0, 1, kExclusive}, false, SQLITE_BUSY},
      {"a range over one shared slot", {5, 1, kShared}, {1, 7, kExclusive}, false, SQLITE_BUSY},
      {"a range beside an exclusive slot", {0, 1, kExclusive}, {1, 7, kExclusive}, false, SQLITE_OK},
      {"exclusive over its own shared", {3, 1, kShared}, {3, 1, kExclusive}, true, SQLITE_BUSY},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    db::WalIndexUse first(db::FileId{0, 1});
    db::WalIndexUse second(db::FileId{0, 1});
    db::WalIndexUse& asking = c.same_connection ? first : second;
    ASSERT_EQ(first.lock(c.held.offset, c.held.count, c.held.flags), SQLITE_OK);
    EXPECT_EQ(asking.lock(c.asked.offset, c.asked.count, c.asked.flags), c.answer);
    if (c.answer != SQLITE_BUSY) continue;
    // Once let go, the slots are free.
    const int unlock = SQLITE_SHM_UNLOCK | (c.held.flags & (SQLITE_SHM_SHARED | SQLITE_SHM_EXCLUSIVE));
    ASSERT_EQ(first.lock(c.held.offset, c.held.count, unlock), SQLITE_OK);
    EXPECT_EQ(asking.lock(c.asked.offset, c.asked.count, c.asked.flags), SQLITE_OK);
  }
}

// Readers on another thread, as the backup's is, see every commit whole while the writer goes on and
// its check-points fold the log under them.
TEST(WalIndex, ReaderOnAnotherThreadSeesEveryCommitWhole) {
  TempDir dir;
  const fs::path file = dir / "quorva.db";
  auto writer = open_test_db(file);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(
      writer->exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, v INTEGER, pad BLOB);"
                   "INSERT INTO accounts VALUES (1, 1000, randomblob(3000)), (2, 0, randomblob(3000));"));
  constexpr int kMoves = 300;
  std::string reader_fault;
  std::jthread reading([&] {
    auto reader = another(file);
    if (!reader) return;
    std::int64_t moved = 0;
    while (moved < kMoves && reader_fault.empty()) {
      auto seen = reader->query("SELECT sum(v), (SELECT v FROM accounts WHERE id = 2) FROM accounts");
      if (!seen || !*seen->next()) {
        reader_fault = seen ? "no row" : seen.error().text();
        break;
      }
      if (seen->int64(0) != 1000)
        reader_fault = "a commit seen in part: the sum is " + std::to_string(seen->int64(0));
      if (seen->int64(1) < moved) reader_fault = "a commit seen undone";
      moved = seen->int64(1);
    }
  });
  for (int n = 0; n < kMoves; ++n)
    ASSERT_TRUE(
        writer->exec("BEGIN IMMEDIATE; UPDATE accounts SET v = v - 1, pad = randomblob(3000) WHERE id = 1;"
                     "UPDATE accounts SET v = v + 1 WHERE id = 2; COMMIT;"));
  reading.join();
  EXPECT_EQ(reader_fault, "");
}

// The index goes with the last connection to its file, and the next one is built again from the log, as
// after a crash: one kept would describe a log that is gone. Here the file is written over in place
// (the same file to the disk) by what a killed run of an older Quorva left: the file, its log, and a -shm
// file beside them that no longer fits the log, which is never read.
TEST(WalIndex, IndexIsBuiltAgainFromTheLogOnceEveryConnectionHasLeft) {
  TempDir dir;
  const fs::path file = dir / "quorva.db";
  {
    auto db = open_test_db(file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE saves (n INTEGER); INSERT INTO saves VALUES (1), (2), (3);"));
  }
  const auto inode = [&file] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode();

  TempDir old_dir;
  const fs::path old_file = old_dir / "quorva.db";
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open_v2(old_file.c_str(), &old, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"),
            SQLITE_OK);
  const std::string key = "PRAGMA key = \"x'" + hex_lower(test_key().bytes()) + "'\";";
  auto run = [old](const std::string& sql) {
    return sqlite3_exec(old, sql.c_str(), nullptr, nullptr, nullptr);
  };
  ASSERT_EQ(
      run(key + "PRAGMA journal_mode = WAL; CREATE TABLE saves (n INTEGER); INSERT INTO saves VALUES (7);"),
      SQLITE_OK);
  test::write_file(file, read_file(old_file));
  fs::copy_file(old_dir / "quorva.db-wal", dir / "quorva.db-wal");
  ASSERT_EQ(run("INSERT INTO saves VALUES (8); INSERT INTO saves VALUES (9);"), SQLITE_OK);
  fs::copy_file(old_dir / "quorva.db-shm", dir / "quorva.db-shm");
  sqlite3_close(old);
  ASSERT_EQ(inode(), before);

  {
    auto db = open_test_db(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->one_text("SELECT group_concat(n) FROM saves"), "7");
    ASSERT_TRUE(db->run("INSERT INTO saves VALUES (10)"));
  }
  auto reopened = open_test_db(file);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened->one_text("SELECT group_concat(n) FROM saves"), "7,10");
}

}  // namespace
}  // namespace quorva
