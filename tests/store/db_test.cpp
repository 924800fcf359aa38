/*
 * Tests the encrypted store: what a new file holds, which files it refuses and why, and how disk
 * errors on the file or its write-ahead log are reported. They also cover recovery of a log left
 * by a killed run, file permissions, schema migration, and keying through every path. Refusal
 * cases compare the file and log byte for byte, so a refused open is shown to change nothing. The
 * last tests check that close waits for held queries and that cached statements hold up under
 * nested use of the same SQL.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/embedded.hpp"
#include "store/db.hpp"
#include "support/engine_faults.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::open_test_db;
using test::raw_exec;
using test::read_file;
using test::TempDir;
using test::test_key;

// The path is copied before appending, so the caller's path is left unchanged: "dir/quorva.db"
// gives "dir/quorva.db-wal".
std::filesystem::path log_of(const std::filesystem::path& file) {
  return std::filesystem::path(file) += "-wal";
}

// The engine's own sqlite_ objects, such as automatic indexes, are left out, so only
// schema-defined names are compared. A failed query yields an empty list, which then fails the
// comparison.
std::vector<std::string> names_of(db::Db& db, const std::string& type) {
  auto q = db.query(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name", type);
  std::vector<std::string> names;
  while (q && *q->next())
    names.push_back(q->text(0));
  return names;
}

TEST(Db, LinksSqlcipherAndNeverPlainSqlite) {
  EXPECT_STREQ(sqlite3_libversion(), "3.15.2");
  TempDir dir;
  auto db = open_test_db(dir / "quorva.db");
  ASSERT_TRUE(db);
  auto cipher = db->one_text("PRAGMA cipher_version");
  ASSERT_TRUE(cipher);
  ASSERT_TRUE(cipher->has_value());
  EXPECT_FALSE((*cipher)->empty());
}

// Tables, indexes, seed templates and settings are compared as whole lists, so any object added,
// renamed or dropped fails here.
TEST(Db, NewFileIsEncryptedAtSchemaTwoWithEveryTableAndSeedRow) {
  TempDir dir;
  auto db = open_test_db(dir / "quorva.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(*db->user_version(), 2);
  EXPECT_EQ(*db->one_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*db->one_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db->one_int("PRAGMA synchronous"), 2);  // FULL

  const std::vector<std::string> tables = {"academic_years",
                                           "audit_log",
                                           "batch_students",
                                           "batches",
                                           "checkins",
                                           "holidays",
                                           "instalment_plan_parts",
                                           "instalment_plans",
                                           "opening_balances",
                                           "payments",
                                           "salary_advances",
                                           "salary_payments",
                                           "sessions",
                                           "settings",
                                           "staff",
                                           "student_attendance",
                                           "students",
                                           "teacher_devices",
                                           "teacher_subjects",
                                           "teachers",
                                           "timetable",
                                           "unpaid_leave",
                                           "whatsapp_templates"};
  EXPECT_EQ(names_of(*db, "table"), tables);
  const std::vector<std::string> indexes = {"academic_years_one_current",
                                            "audit_log_at",
                                            "audit_log_whatsapp_absent",
                                            "audit_log_whatsapp_fee",
                                            "batch_students_current",
                                            "batch_students_fees",
                                            "batch_students_members",
                                            "batch_students_student",
                                            "checkins_check_in",
                                            "payments_student",
                                            "payments_year_listed",
                                            "payments_year_student",
                                            "salary_advances_given",
                                            "salary_advances_staff",
                                            "salary_advances_teacher",
                                            "salary_payments_one_per_month",
                                            "salary_payments_staff",
                                            "salary_payments_teacher",
                                            "sessions_date",
                                            "sessions_teacher_date",
                                            "student_attendance_student",
                                            "students_class",
                                            "students_parent_phone",
                                            "unpaid_leave_one_per_day",
                                            "unpaid_leave_staff",
                                            "unpaid_leave_teacher"};
  EXPECT_EQ(names_of(*db, "index"), indexes);

  std::vector<std::string> templates;
  {
    // Ordering by rowid checks the seed insert order, with both kinds of template given for each
    // language in turn.
    auto q = db->query("SELECT kind || '/' || lang FROM whatsapp_templates ORDER BY rowid");
    while (*q->next())
      templates.push_back(q->text(0));
  }
  EXPECT_EQ(templates,
            (std::vector<std::string>{"absent/ml", "fee/ml", "absent/en", "fee/en", "absent/hi", "fee/hi"}));
  EXPECT_EQ(
      *db->one_text("SELECT body FROM whatsapp_templates WHERE kind = 'fee' AND lang = 'en'"),
      "Dear {parent}, {amount} of {student}'s tuition fee for {year} is due. Kindly pay at the office at the "
      "earliest. Thank you. \u2013 {centre}");
  EXPECT_EQ(*db->one_text(
                "SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings ORDER BY key)"),
            "whatsapp.country_code=91;whatsapp.default_lang=ml");
  // The handle is released so the bytes read are the file on disk. A plain SQLite file starts with
  // the 16-byte header "SQLite format 3\0".
  db.reset();
  EXPECT_NE(read_file(dir / "quorva.db").substr(0, 16), std::string("SQLite format 3\0", 16));
}

// A database whose last run was killed: the file and its log as they were left, with frames still in the
// log. Copied while the writer is open, since closing it would fold the log into the file.
void leave_log_behind(const std::filesystem::path& file, const Secret32& key) {
  TempDir writer_dir;
  auto writer = db::Db::open(writer_dir / "quorva.db", key);
  ASSERT_TRUE(writer);
  // In WAL mode these writes go into the log, not the main file.
  ASSERT_TRUE((*writer)->exec("CREATE TABLE notes (a); INSERT INTO notes VALUES ('only in the log');"));
  std::filesystem::copy_file(writer_dir / "quorva.db", file);
  std::filesystem::copy_file(writer_dir / "quorva.db-wal", log_of(file));
  // A non-empty log shows the case really carries unapplied frames.
  ASSERT_GT(std::filesystem::file_size(log_of(file)), 0u);
}

// One refused file: name labels the trace, make builds the file at the given path, and text is the
// error the open must give.
struct RefusedFile {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::string text;
};

TEST(Db, RefusedFilesGiveTheirErrorAndStayByteForByte) {
  // One message covers every file the key can't read: another key, plain SQLite, or a negative
  // user_version.
  const std::string wrong_key =
      "this database can't be opened with this PC's key (wrong key, or not a Quorva database)";
  // The file is made under the test key, then its user_version is set. The caller chooses a newer
  // version or a negative one.
  auto at_version = [](std::int64_t version) {
    return [version](const std::filesystem::path& file) {
      auto db = open_test_db(file);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("PRAGMA user_version = " + std::to_string(version)));
    };
  };
  const std::vector<RefusedFile> cases = {
      {"another key",
       [](const std::filesystem::path& file) {
         // The file is made and closed under key 0x77, so only the key differs from the later
         // open.
         auto other = db::Db::open(file, test_key(0x77));
         ASSERT_TRUE(other);
       },
       wrong_key},
      {"another key, with the log of a killed run",
       [](const std::filesystem::path& file) { leave_log_behind(file, test_key(0x77)); }, wrong_key},
      {"plain sqlite", [](const std::filesystem::path& file) { raw_exec(file, "CREATE TABLE t(a);"); },
       wrong_key},
      {"newer schema", at_version(3),
       "this database is from a newer version of Quorva (schema 3, this app knows 2). Update Quorva."},
      {"negative version", at_version(-1), wrong_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto file = dir / "quorva.db";
    c.make(file);
    // Both files are read before the open, so the checks catch a refused open that writes, folds
    // the log in, or deletes it.
    const std::string before = read_file(file);
    const std::string log_before = read_file(log_of(file));
    auto opened = db::Db::open(file, test_key());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.text);
    // Compared whole, not printed: the bytes are ciphertext.
    EXPECT_TRUE(read_file(file) == before) << "quorva.db changed";
    EXPECT_TRUE(read_file(log_of(file)) == log_before) << "quorva.db-wal changed";
  }
}

// The engine opens a file it can't open to write read-only, whatever the reason: a full or failing disk is
// named as such, also when it refused the open only once, and any other reason keeps the engine's words.
TEST(Db, FileOpenedOnlyToReadNamesAFullOrFailingDisk) {
  // The file is made and closed first, so each case opens an existing, sound file.
  TempDir dir;
  const auto file = dir / "quorva.db";
  ASSERT_TRUE(open_test_db(file));
  const std::string read_only = "database error: attempt to write a readonly database";
  const std::string full = "the disk is full, so " + file.string() + " can't be written";
  const std::string failing = "the disk is failing, so " + file.string() + " can't be written";
  // EROFS and EACCES keep the engine's read-only words. ENOSPC and EDQUOT name a full disk, and
  // EIO names a failing one, whether the open fails always or only once.
  const std::tuple<int, test::Times, std::string> cases[] = {
      {EROFS, test::Times::Always, read_only}, {EACCES, test::Times::Always, read_only},
      {ENOSPC, test::Times::Always, full},     {EIO, test::Times::Always, failing},
      {ENOSPC, test::Times::Once, full},       {EDQUOT, test::Times::Once, full},
      {EIO, test::Times::Once, failing},
  };
  for (const auto& [cause, times, text] : cases) {
    SCOPED_TRACE(testing::Message() << cause << (times == test::Times::Once ? " once" : ""));
    // The fault lasts only for this loop iteration, so each case starts with normal opens.
    test::FailingOpens refused(file, cause, times);
    auto opened = db::Db::open(file, test_key());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), text);
  }
}

// The engine can't open a log it fails to create (EDQUOT over a quota, ENOSPC on a disk out of inodes) and
// says only "unable to open database file"; a log it may open only to read it opens so without a word.
// The errno of the failed open names the disk and the log, whichever open of it fails.
TEST(Db, FailedOpenOfTheLogNamesTheDiskAndTheLog) {
  TempDir dir;
  const auto file = dir / "quorva.db";
  ASSERT_TRUE(open_test_db(file));
  const auto log = log_of(file);
  const std::string full = "the disk is full, so " + log.string() + " can't be written";
  const std::string failing = "the disk is failing, so " + log.string() + " can't be written";
  struct LogCase {
    int cause;
    test::Times times;
    // The write opens of the log that go through first: the first is the read-only check's, which
    // makes the log; the second finds it there.
    int spared;
    std::string text;
  };
  // With spared 1, the read-only check's open creates the log and the fault hits the next open.
  // The message is the same whichever open fails.
  const LogCase cases[] = {
      {EDQUOT, test::Times::Always, 0, full},
      {ENOSPC, test::Times::Always, 0, full},
      {EIO, test::Times::Once, 0, failing},
      {ENOSPC, test::Times::Once, 1, full},
      {EIO, test::Times::Once, 1, failing},
      {EROFS, test::Times::Always, 0, "database error: attempt to write a readonly database"},
      {EPERM, test::Times::Always, 0, "database error: unable to open database file"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cause << " after " << c.spared);
    // As a clean close leaves the data; a refused open may leave the log it made, empty.
    std::filesystem::remove(log);
    test::FailingOpens refused(log, c.cause, c.times, c.spared);
    auto opened = db::Db::open(file, test_key());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.text);
  }
  // The earlier refusals must have left the file openable.
  EXPECT_TRUE(db::Db::open(file, test_key())) << "the refused file opens once the disk is sound";
}

// Opening under the same key must replay the row that exists only in the copied log.
TEST(Db, LogOfAKilledRunIsReadUnderTheRightKey) {
  TempDir dir;
  leave_log_behind(dir / "quorva.db", test_key());
  auto db = open_test_db(dir / "quorva.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(*db->one_text("SELECT a FROM notes"), "only in the log");
}

TEST(Db, DatabaseAndItsLogArePrivateToTheUser) {
  TempDir dir;
  // Under umask 022 a new file would normally get 0644. The mask is restored before any assertion,
  // so a failure can't leak it to later tests.
  const mode_t old_mask = ::umask(022);
  auto db = open_test_db(dir / "quorva.db");
  ::umask(old_mask);
  ASSERT_TRUE(db);
  for (const char* name : {"quorva.db", "quorva.db-wal"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<int>(std::filesystem::status(dir / name).permissions()), 0600);
  }
}

// debug() must name both the version found and the version known.
TEST(Db, TooNewNamesItsFields) {
  TempDir dir;
  {
    auto db = open_test_db(dir / "quorva.db");
    ASSERT_TRUE(db->exec("PRAGMA user_version = 7"));
  }
  auto opened = db::Db::open(dir / "quorva.db", test_key());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().debug(), "TooNew { found: 7, known: 2 }");
}

TEST(Db, SchemaOneFileMigratesAndKeepsOpeningBalances) {
  TempDir dir;
  auto file = dir / "quorva.db";
  // The first embedded text creates schema one. Its opening_balances has five columns, with no
  // covers_to.
  std::string first(embedded_sql()[0].data);
  raw_exec(file, test_key(),
           "BEGIN;" + first +
               "INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) "
               "VALUES (1, '2025-26', '2025-06-01', '2026-03-31', 1);"
               "INSERT INTO students (id, name, class, admission_date) VALUES (1, 'Anu', '10', '2025-06-01');"
               "INSERT INTO opening_balances VALUES (1, 1, 750, '2025-06-01', 'from paper');"
               "PRAGMA user_version = 1; COMMIT;");
  // Opening migrates to 2. The old row gets covers_to NULL, and new rows take the sixth value.
  auto db = open_test_db(file);
  ASSERT_TRUE(db);
  EXPECT_EQ(*db->user_version(), 2);
  EXPECT_EQ(*db->one_text("SELECT amount || '|' || as_of || '|' || ifnull(covers_to, 'null') || '|' || note "
                          "FROM opening_balances"),
            "750|2025-06-01|null|from paper");
  EXPECT_TRUE(db->run(
      "INSERT INTO students (id, name, class, admission_date) VALUES (2, 'Binu', '10', '2025-06-01')"));
  EXPECT_TRUE(db->run("INSERT INTO opening_balances VALUES (2, 1, 0, '2025-06-01', '2025-09-30', NULL)"));
}

TEST(Db, FailingMigrationStepRollsBackAndKeepsEarlierSteps) {
  TempDir dir;
  auto db = open_test_db(dir / "quorva.db");
  ASSERT_TRUE(db);
  std::vector<std::string_view> texts;
  for (const auto& f : embedded_sql())
    texts.push_back(f.data);
  // The extra step creates a table and then fails on a missing one, so a partial step would show
  // up as half_done.
  texts.push_back("CREATE TABLE half_done (a); INSERT INTO no_such_table VALUES (1);");
  auto migrated = db::migrate_with(*db, texts);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().text(), "database error: no such table: no_such_table");
  // The embedded steps ran before the failing one, so the file stays at version 2, with no
  // transaction left open and half_done rolled back.
  EXPECT_EQ(*db->user_version(), 2);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(*db->one_int("SELECT count(*) FROM sqlite_master WHERE name = 'half_done'"), 0);
}

TEST(Db, FileAtCurrentVersionRunsNoStep) {
  TempDir dir;
  auto file = dir / "quorva.db";
  { ASSERT_TRUE(open_test_db(file)); }
  auto db = open_test_db(file);
  // A second run of the first text would fail on its CREATE TABLE statements.
  std::vector<std::string_view> texts;
  for (const auto& f : embedded_sql())
    texts.push_back(f.data);
  EXPECT_TRUE(db::migrate_with(*db, texts));
}

// Earlier versions keyed files through statement texts: "PRAGMA key" for the database, ATTACH ... KEY for
// a restored one. The key now reaches the engine through sqlite3_key and a bound ATTACH value; each way
// of making a file must be readable by the other ways, with the same key bytes.
TEST(Db, KeyReachesTheEngineAsTheSameBytesEveryWay) {
  const Secret32 key = test_key(0xc3);
  // The fill writes into the attached file as enc, then detaches it, so the attached file is
  // closed before the checks.
  const std::string fill = "CREATE TABLE enc.t (v); INSERT INTO enc.t VALUES ('kept'); DETACH DATABASE enc;";
  using Make = std::function<void(const std::filesystem::path&)>;
  const std::pair<const char*, Make> makers[] = {
      {"PRAGMA key text",
       [&](const std::filesystem::path& file) {
         raw_exec(file, key, "CREATE TABLE t (v); INSERT INTO t VALUES ('kept');");
       }},
      {"ATTACH KEY text",
       [&](const std::filesystem::path& file) {
         auto memory = db::Db::open_unkeyed(":memory:", nullptr);
         ASSERT_TRUE(memory);
         // The hex text must spell the same 32 bytes as key, or the cross-reads below fail.
         std::string hex;
         for (int i = 0; i < 32; ++i)
           hex += "c3";
         ASSERT_TRUE((*memory)->exec("ATTACH DATABASE '" + file.string() + "' AS enc KEY \"x'" + hex +
                                     "'\";" + fill));
       }},
      {"Db::open",
       [&](const std::filesystem::path& file) {
         auto db = db::Db::open(file, key);
         ASSERT_TRUE(db);
         ASSERT_TRUE((*db)->exec("CREATE TABLE t (v); INSERT INTO t VALUES ('kept');"));
       }},
      {"Db::attach",
       [&](const std::filesystem::path& file) {
         auto memory = db::Db::open_unkeyed(":memory:", nullptr);
         ASSERT_TRUE(memory);
         ASSERT_TRUE((*memory)->attach(file, "enc", key));
         ASSERT_TRUE((*memory)->exec(fill));
       }},
  };
  for (const auto& [made_by, make] : makers) {
    SCOPED_TRACE(made_by);
    TempDir dir;
    const auto file = dir / "made.db";
    make(file);
    // Each file must be encrypted, readable through the raw key path, and readable through
    // Db::open.
    EXPECT_NE(read_file(file).substr(0, 15), "SQLite format 3") << "the file is not encrypted";
    EXPECT_EQ(raw_exec(file, key, "SELECT v FROM t"), "kept");
    auto opened = db::Db::open(file, key);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ((*opened)->one_text("SELECT v FROM t").value(), "kept");
  }
}

// A close while a query is held (the cached statement, or the twin a nested use of the same SQL gets) is
// refused with the connection and the query as they were; once the query is gone the close goes through.
TEST(Db, CloseWaitsForEveryHeldQuery) {
  const char* sql = "SELECT key FROM settings ORDER BY key";
  for (bool twin : {false, true}) {
    SCOPED_TRACE(twin ? "twin" : "cached");
    TempDir dir;
    auto db = open_test_db(dir / "quorva.db");
    ASSERT_TRUE(db);
    {
      std::optional<db::Query> held;
      {
        auto first = db->query(sql);
        ASSERT_TRUE(first);
        // The twin is prepared while the cached statement is in use, and outlives that use.
        if (twin)
          held.emplace(std::move(*db->query(sql)));
        else
          held.emplace(std::move(*first));
      }
      // The held query has read its first row. The refused close must leave the connection usable
      // and the query able to go on to the second key.
      ASSERT_TRUE(*held->next());
      EXPECT_FALSE(db->close());
      EXPECT_EQ(db->one_int("SELECT count(*) FROM settings").value(), 2);
      ASSERT_TRUE(*held->next());
      EXPECT_EQ(held->text(0), "whatsapp.default_lang");
    }
    // With the query gone the close succeeds, and the clean close removes the -wal file.
    EXPECT_TRUE(db->close());
    EXPECT_FALSE(std::filesystem::exists(log_of(dir / "quorva.db")));
  }
}

// The inner query runs the same SQL while the outer is mid-step, so it needs its own statement.
// With two settings keys, the only pair found is country_code before default_lang.
TEST(Db, CachedStatementsSurviveNestedUseOfTheSameSql) {
  TempDir dir;
  auto db = open_test_db(dir / "quorva.db");
  const char* sql = "SELECT key FROM settings WHERE key > ?1 ORDER BY key";
  auto outer = db->query(sql, "");
  ASSERT_TRUE(outer);
  std::vector<std::string> pairs;
  while (*outer->next()) {
    auto inner = db->query(sql, outer->text(0));
    ASSERT_TRUE(inner);
    while (*inner->next())
      pairs.push_back(outer->text(0) + ">" + inner->text(0));
  }
  EXPECT_EQ(pairs, std::vector<std::string>{"whatsapp.country_code>whatsapp.default_lang"});
}

}  // namespace
}  // namespace quorva
