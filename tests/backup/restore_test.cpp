#include "backup/restore.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "backup/backup_support.hpp"
#include "backup/export.hpp"
#include "backup/image_check.hpp"
#include "backup/restore_swap.hpp"
#include "base/embedded.hpp"
#include "dashboard/activity.hpp"
#include "store/key_file.hpp"
#include "store/memory_db.hpp"
#include "store/settings.hpp"
#include "support/engine_faults.hpp"

namespace quorva::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kDamaged = "This backup file is damaged and can't be opened. Try an older backup.";
constexpr std::string_view kNotQuorva = "This backup doesn't contain Quorva data.";
constexpr std::string_view kTooNew =
    "This backup is from a newer version of Quorva. Update Quorva on this PC first.";

std::string marker(db::Db& db) {
  return get_setting(db, "test.marker").value().value_or("");
}

void set_marker(db::Db& db, std::string_view value) {
  ASSERT_TRUE(set_setting(db, "test.marker", value));
}

std::string restore_payload(const Bytes& file, std::string_view password = kBackupPassword) {
  return nlohmann::json{{"data", data_url(file)}, {"password", password}}.dump();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Restore : public BackupFixture {
 protected:
  Restore() : BackupFixture(kBackupNow) {}
  void TearDown() override {
    set_swap_hook(nullptr);
    BackupFixture::TearDown();
  }

  fs::path data() const { return state_->data_dir; }
  // A backup of the live data as it is now.
  Bytes backup() {
    auto sealed = export_backup(db(), kBackupNow - 600, *platform_);
    EXPECT_TRUE(sealed && *sealed);
    return sealed && *sealed ? (*sealed)->contents : Bytes{};
  }
  // The image sealed to the backup password, as a file.
  Bytes sealed_file(const Bytes& image) {
    return seal_for_test(image, Header{"Crafted", "2026-01-02T03:04:05", 2, 0}, *platform_).contents;
  }
  std::string user() { return call("app_info").find("\"user\":null") != std::string::npos ? "" : "someone"; }
};

TEST_F(Restore, BringsBackTheBackupSetsTheOldDataAsideAndSignsEveryoneOut) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "made later");
  // What a failed attempt left: a half-written file and a log that must not be played into the next one.
  write_file(data() / "quorva.db.restoring", "half");
  write_file(data() / "quorva.db.restoring-wal", "stale log");

  const std::string answer = call("backup_restore", restore_payload(file));
  const std::string kept = (data() / "quorva-before-restore-20261116-160509.db").string();
  EXPECT_EQ(
      answer,
      R"({"ok":{"header":{"centre":"Bright Future","createdAt":"2026-11-16T15:55:09","schema":2,"size":)" +
          std::to_string(read_backup_file(file)->header.size) + R"(},"kept":")" + kept + R"("}})");
  EXPECT_EQ(marker(db()), "in the backup");
  EXPECT_EQ(user(), "");
  EXPECT_EQ(window_.titles.back(), "Bright Future");
  // Credited to nobody: the owner's staff id may be somebody else's in the restored data.
  auto q = db().query("SELECT actor_kind, actor_id, detail FROM audit_log WHERE action = 'backup.restore'");
  ASSERT_TRUE(q && q->next().value());
  EXPECT_EQ(q->text(0), "system");
  EXPECT_TRUE(q->is_null(1));
  EXPECT_EQ(q->text(2),
            R"({"createdAt":"2026-11-16T15:55:09","kept":")" + kept + R"(","restoredBy":"Asha"})");

  const auto names = names_in(data());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "quorva.db.restoring") == names.end());
  EXPECT_TRUE(std::find(names.begin(), names.end(), "quorva-before-restore-20261116-160509.db-wal") ==
              names.end());
  // The set-aside file is the old database, encrypted with this PC's key.
  EXPECT_NE(read_file(kept).substr(0, 15), "SQLite format 3");
  auto old = db::Db::open(kept, load_db_key(*platform_, data() / "db.key").value());
  ASSERT_TRUE(old) << old.error().text();
  EXPECT_EQ(marker(**old), "made later");
}

// Files that begin like an unencrypted database, in folder (and below it when deep) and changed since.
std::vector<fs::path> plain_databases(const fs::path& folder, bool deep, fs::file_time_type since) {
  std::vector<fs::path> found;
  auto look = [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || entry.last_write_time(ec) < since) return;
    char start[15] = {};
    std::ifstream(entry.path(), std::ios::binary).read(start, sizeof start);
    if (std::string_view(start, sizeof start) == "SQLite format 3") found.push_back(entry.path());
  };
  std::error_code ec;
  if (deep)
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
      look(entry);
  else
    for (const auto& entry : fs::directory_iterator(folder, ec))
      look(entry);
  return found;
}

TEST_F(Restore, LeavesNoUnencryptedDatabaseAnywhereOnDisk) {
  const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  const std::string run = call("backup_now");
  ASSERT_TRUE(run.starts_with(R"({"ok":{"written":[)")) << run;
  const fs::path pc = data() / "backups";
  const fs::path written = fs::directory_iterator(pc)->path();
  const std::string file = read_file(written);
  ASSERT_EQ(call("backup_restore", restore_payload(Bytes(file.begin(), file.end()))).substr(0, 6),
            R"({"ok":)");
  const char* tmp = std::getenv("TMPDIR");
  EXPECT_EQ(plain_databases(dir_.path(), true, since), std::vector<fs::path>{});
  EXPECT_EQ(plain_databases(fs::current_path(), false, since), std::vector<fs::path>{});
  EXPECT_EQ(plain_databases(tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp"), false, since),
            std::vector<fs::path>{});
}

TEST_F(Restore, RefusesAnotherPasswordAndChangesNothing) {
  const Bytes file = backup();
  set_marker(db(), "live");
  EXPECT_EQ(
      call("backup_restore", restore_payload(file, "a long time ago ")),
      R"({"err":{"kind":"invalid","problems":[["password","That password doesn't open this backup. Use the backup password that was set when it was made."]]}})");
  EXPECT_EQ(marker(db()), "live");
  EXPECT_EQ(user(), "someone");
}

// A copy that fails half way (here the disk refuses to grow the file) leaves the live data and the
// sign-in as they were, and the next attempt goes through.
TEST_F(Restore, KeepsTheLiveDataWhenTheCopyFailsHalfWay) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 16 * 1024;  // the encrypted copy runs to some 80 KB
  auto* const was = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string answer = call("backup_restore", restore_payload(file));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, was);
  EXPECT_TRUE(answer.starts_with(R"({"err":)")) << answer;
  EXPECT_EQ(marker(db()), "live");
  EXPECT_EQ(user(), "someone");
  EXPECT_FALSE(fs::exists(data() / "quorva.db.restoring"));

  EXPECT_TRUE(call("backup_restore", restore_payload(file)).starts_with(R"({"ok":)"));
  EXPECT_EQ(marker(db()), "in the backup");
}

TEST_F(Restore, RefusesFilesItCantUseEachWithItsOwnMessage) {
  const Bytes file = backup();
  Bytes edited = file;
  edited[104 + 12] ^= 1;  // "Bright" becomes "Bsight": the header still reads, the tag fails
  const std::pair<std::string, std::string> cases[] = {
      {R"({"data":"data:x;base64,@@@","password":"x"})", "Couldn't read that file."},
      {restore_payload(Bytes(file.begin(), file.begin() + 200)),
       "This backup file is incomplete. It may not have finished copying."},
      {restore_payload(edited), std::string(kDamaged)},
      {restore_payload(sealed_file(migrated_image(3))), std::string(kTooNew)},
  };
  for (const auto& [payload, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(call("backup_restore", payload), failed(message));
  }
  EXPECT_EQ(call("backup_inspect", R"({"data":")" + data_url(edited) + R"("})").substr(0, 34),
            R"({"ok":{"centre":"Bsight Future","c)");
}

// Anyone holding one backup file can seal another that the password opens; only an image of our own
// tables at a version this program knows is taken.
TEST(BackupImage, IsTakenOnlyWhenItHoldsOurTablesAndNothingElse) {
  struct Case {
    const char* name;
    Bytes image;
    std::string message;  // "" when it is taken
  };
  // The second page's header made unreadable.
  Bytes damaged = migrated_image(2);
  const std::size_t page_size = damaged[16] << 8 | damaged[17];
  std::fill(damaged.begin() + page_size, damaged.begin() + page_size + 16, 0x5A);
  const Case cases[] = {
      {"the current version", migrated_image(2), ""},
      {"an older version", migrated_image(1), ""},
      {"another index on our table", migrated_image(2, "CREATE INDEX x ON students (name);"), ""},
      {"a newer version", migrated_image(3), std::string(kTooNew)},
      {"version 0", plain_image(std::string(embedded_sql()[0].data), 0), std::string(kNotQuorva)},
      {"no students table",
       plain_image("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);", 2),
       std::string(kNotQuorva)},
      {"a trigger",
       migrated_image(2, "CREATE TRIGGER t AFTER INSERT ON settings BEGIN DELETE FROM students; END;"),
       std::string(kNotQuorva)},
      {"a view", migrated_image(2, "CREATE VIEW v AS SELECT * FROM students;"), std::string(kNotQuorva)},
      {"another table", migrated_image(2, "CREATE TABLE extra (x);"), std::string(kNotQuorva)},
      {"a column more", migrated_image(2, "ALTER TABLE students ADD COLUMN x TEXT;"),
       std::string(kNotQuorva)},
      {"an older schema under the current version", plain_image(std::string(embedded_sql()[0].data), 2),
       std::string(kNotQuorva)},
      {"damaged pages", damaged, std::string(kDamaged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = db::MemoryDatabase::adopt(c.image, 0, c.image.size());
    ASSERT_TRUE(image);
    auto checked = check_backup_image(image->db());
    EXPECT_EQ(checked ? "" : checked.error().message(), c.message);
  }
}

TEST_F(Restore, MigratesAnOlderBackupWhenItOpensIt) {
  const Bytes file =
      sealed_file(migrated_image(1, "INSERT INTO settings (key, value) VALUES ('test.marker', 'v1');"));
  const std::string answer = call("backup_restore", restore_payload(file));
  ASSERT_EQ(answer.substr(0, 6), R"({"ok":)") << answer;
  EXPECT_EQ(marker(db()), "v1");
  EXPECT_EQ(db().user_version().value(), 2);
  EXPECT_EQ(db().one_int("SELECT count(*) FROM opening_balances WHERE covers_to IS NULL").value(), 0);
  // The restored data has no centre, so the title stays as it was.
  EXPECT_EQ(window_.titles.back(), "Bright Future");
}

std::int64_t restore_rows(db::Db& db) {
  return db.one_int("SELECT count(*) FROM audit_log WHERE action = 'backup.restore'").value().value_or(-1);
}

// The audit row is written into the restored file before it goes live: when it can't be, the restore
// fails with the live data, the sign-in and the title as they were, and nothing left behind.
TEST_F(Restore, KeepsTheLiveDataWhenTheAuditRowCantBeWritten) {
  std::string schema(embedded_sql()[0].data);
  const std::string column = "    action     TEXT NOT NULL,";
  ASSERT_NE(schema.find(column), std::string::npos);
  schema.replace(schema.find(column), column.size(),
                 "    action     TEXT NOT NULL CHECK (action <> 'backup.restore'),");
  std::string migrations =
      schema + "\n;" + std::string(embedded_sql()[1].data) +
      "\n;INSERT INTO settings (key, value) VALUES ('setup.completed_at', '2026-01-01T00:00:00'),"
      "('centre.name', 'Restored Centre'), ('test.marker', 'restored');";
  const Bytes file = sealed_file(plain_image(migrations, 2));
  set_marker(db(), "live");
  const std::string answer = call("backup_restore", restore_payload(file));
  EXPECT_EQ(answer.substr(0, 38), R"({"err":{"kind":"failed","message":"dat)") << answer;
  EXPECT_EQ(marker(db()), "live");
  EXPECT_EQ(user(), "someone");
  EXPECT_EQ(window_.titles.back(), "Bright Future");
  EXPECT_EQ(names_in(data()),
            (std::vector<std::string>{"db.key", "quorva.db", "quorva.db-wal", "quorva.lock"}));
}

SwapStep failing_step;
std::expected<void, std::string> fail_at(SwapStep step) {
  if (step == failing_step) return std::unexpected(std::string("it broke here"));
  return {};
}

// Whichever step of the swap fails, the live data stays without a restore row and no copy of the
// restored data stays behind; once nothing fails, the restored data comes with its row.
TEST_F(Restore, LeavesTheLiveDataWithoutARowAndNoCopyWhenTheSwapFails) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  set_swap_hook(fail_at);
  for (SwapStep step : {SwapStep::PreOpen, SwapStep::FoldRestored, SwapStep::Checkpoint, SwapStep::Close,
                        SwapStep::SetAside, SwapStep::SyncAside, SwapStep::PutInPlace, SwapStep::Open}) {
    SCOPED_TRACE(static_cast<int>(step));
    failing_step = step;
    const std::string answer = call("backup_restore", restore_payload(file));
    EXPECT_TRUE(answer.ends_with(R"(it broke here"}})")) << answer;
    EXPECT_EQ(marker(db()), "live");
    EXPECT_EQ(restore_rows(db()), 0);
    EXPECT_EQ(user(), "someone");
    EXPECT_FALSE(fs::exists(data() / "quorva.db.restoring"));
    EXPECT_FALSE(fs::exists(data() / "quorva-before-restore-20261116-160509.db"));
  }
  set_swap_hook(nullptr);
  ASSERT_TRUE(call("backup_restore", restore_payload(file)).starts_with(R"({"ok":)"));
  EXPECT_EQ(marker(db()), "in the backup");
  EXPECT_EQ(restore_rows(db()), 1);
}

// Over another centre's data the owner's staff id 1 is somebody else, who must not be shown restoring.
TEST_F(Restore, ShowsItsRowAsQuorvaOverAnotherCentresStaff) {
  const Bytes file = sealed_file(
      migrated_image(2, "INSERT INTO staff (id, name, access_role) VALUES (1, 'Ravi', 'office');"));
  ASSERT_TRUE(call("backup_restore", restore_payload(file)).starts_with(R"({"ok":)"));
  auto lines = recent_activity(db(), true);
  ASSERT_TRUE(lines && !lines->empty());
  EXPECT_EQ(lines->front().who, "Quorva");
  EXPECT_EQ(lines->front().text, "Restored a backup made 2 Jan 2026");
  auto detail = db().one_text("SELECT detail FROM audit_log WHERE action = 'backup.restore'");
  ASSERT_TRUE(detail && *detail);
  EXPECT_EQ(nlohmann::json::parse(**detail).value("restoredBy", ""), "Asha");
}

// A check-point of the restored file that fails as it closes would leave the restore's row in a log that
// goes with the restoring file's leftovers, and the restore would answer "ok" without it. A full or
// failing disk is named as such.
TEST_F(Restore, KeepsTheLiveDataWhenTheRestoredFileCantTakeInItsLog) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  const fs::path restoring = data() / "quorva.db.restoring";
  const std::pair<int, std::string> cases[] = {
      {EPERM, "database error: disk I/O error"},
      {ENOSPC, "the disk is full, so " + restoring.string() + " can't be written"},
      {EIO, "the disk is failing, so " + restoring.string() + " can't be written"},
  };
  for (const auto& [cause, told] : cases) {
    SCOPED_TRACE(cause);
    {
      FailingWrites failing(restoring, cause, Writes::WhileLogged);
      EXPECT_EQ(call("backup_restore", restore_payload(file)),
                failed("Couldn't put the restored data in place: " + told));
    }
    EXPECT_EQ(marker(db()), "live");
    EXPECT_EQ(restore_rows(db()), 0);
    EXPECT_EQ(user(), "someone");
    EXPECT_FALSE(fs::exists(restoring));
    EXPECT_FALSE(fs::exists(data() / "quorva-before-restore-20261116-160509.db"));
  }
}

// The restored file opened read-write before anything moved, so a live name (or its log) that can't be
// opened to write after the swap means the folder or the disk turned so since: the old file can't be
// opened to write either, and the restore says so rather than "ok", with what to do before the next start
// fitted to the cause.
fs::path read_only_after_swap;
int read_only_cause = EACCES;
std::expected<void, std::string> read_only_at_open(SwapStep step) {
  if (step == SwapStep::Open) FailingOpens::aim(read_only_after_swap, read_only_cause);
  return {};
}

struct ReadOnlyCause {
  std::string_view name;
  // The file whose write opens fail: the live file, or its log ("-wal").
  std::string_view ending;
  int cause;
  // Why the open was refused, with {} for that file's path.
  std::string_view refused;
  // What to do before the next start.
  std::string_view fix;
};

void PrintTo(const ReadOnlyCause& cause, std::ostream* out) {
  *out << cause.name;
}

class RestoreOpensReadOnly : public Restore, public testing::WithParamInterface<ReadOnlyCause> {};

TEST_P(RestoreOpensReadOnly, SaysSoWhenTheLiveFileOpensReadOnlyAfterTheSwap) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  const std::string live = (data() / "quorva.db").string();
  const std::string refused =
      fmt::format(fmt::runtime(GetParam().refused), live + std::string(GetParam().ending));
  {
    FailingOpens read_only;
    read_only_after_swap = live + std::string(GetParam().ending);
    read_only_cause = GetParam().cause;
    set_swap_hook(read_only_at_open);
    EXPECT_EQ(call("backup_restore", restore_payload(file)),
              failed("The restored data couldn't be opened (" + refused +
                     "). Quorva couldn't open its data again either (" + refused +
                     "). Nothing was restored: when Quorva starts again it will open your data as it was "
                     "before the restore. Quorva can't work with any data until it starts again: " +
                     std::string(GetParam().fix) + ", then restart Quorva."));
    set_swap_hook(nullptr);
  }
  EXPECT_FALSE(fs::exists(data() / "quorva.db.restoring"));
  EXPECT_FALSE(fs::exists(data() / "quorva-before-restore-20261116-160509.db"));
  // The old file was put back; the program opens it again at its next start.
  auto old = db::Db::open(live, load_db_key(*platform_, data() / "db.key").value());
  ASSERT_TRUE(old) << old.error().text();
  EXPECT_EQ(marker(**old), "live");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RestoreOpensReadOnly,
    testing::Values(
        ReadOnlyCause{"Folder", "", EACCES, "database error: attempt to write a readonly database",
                      "make the data folder writable again"},
        ReadOnlyCause{"FullDisk", "", ENOSPC, "the disk is full, so {} can't be written",
                      "free some space on the data folder's disk"},
        ReadOnlyCause{"FailingDisk", "", EIO, "the disk is failing, so {} can't be written",
                      "have the data folder's disk checked, as it is failing"},
        // The log can't be made at all: the open of the data fails, rather than giving a file
        // only to read.
        ReadOnlyCause{"FolderOfTheLog", "-wal", EROFS, "database error: attempt to write a readonly database",
                      "make the data folder writable again"},
        ReadOnlyCause{"QuotaOfTheLog", "-wal", EDQUOT, "the disk is full, so {} can't be written",
                      "free some space on the data folder's disk"},
        ReadOnlyCause{"FailingDiskOfTheLog", "-wal", EIO, "the disk is failing, so {} can't be written",
                      "have the data folder's disk checked, as it is failing"}),
    [](const testing::TestParamInfo<ReadOnlyCause>& row) { return std::string(row.param.name); });

// A full or failing disk that refuses one of the restore's opens once (or, at the restoring file, its
// writes): the old data stays or opens again, and the answer names the disk and the file, rather than a
// read-only database, a file that can't be opened or the restore's memory copy.
struct OnceAt {
  const char* name;
  // Beside the live file: the open (or writes) of this file fail.
  std::string_view file;
  // The write opens of it that go through first.
  int spared;
  int cause;
  bool writes = false;
};

TEST_F(Restore, NamesAFullOrFailingDiskThatRefusesOneOfItsOpensOnce) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  const OnceAt cases[] = {
      {"restoring file, attached", "quorva.db.restoring", 0, EIO},
      {"restoring file, attached", "quorva.db.restoring", 0, ENOSPC},
      {"restoring file, opened", "quorva.db.restoring", 1, EIO},
      {"restoring file's log", "quorva.db.restoring-wal", 0, EDQUOT},
      {"live name after the swap", "quorva.db", 0, ENOSPC},
      {"live name after the swap", "quorva.db", 0, EIO},
      {"its log, made", "quorva.db-wal", 0, EDQUOT},
      {"its log, made", "quorva.db-wal", 0, EIO},
      {"its log, opened to write", "quorva.db-wal", 1, ENOSPC},
      {"its log, opened to write", "quorva.db-wal", 1, EIO},
      {"restoring file's writes", "quorva.db.restoring", 0, ENOSPC, true},
      {"restoring file's writes", "quorva.db.restoring", 0, EIO, true},
  };
  for (const OnceAt& at : cases) {
    SCOPED_TRACE(testing::Message() << at.name << " " << at.cause);
    const std::string refused = (data() / at.file).string();
    const std::string told =
        std::string(at.cause == EIO ? "the disk is failing, so " : "the disk is full, so ") + refused +
        " can't be written";
    {
      FailingOpens once(at.writes ? fs::path() : fs::path(refused), at.cause, Times::Once, at.spared);
      std::optional<FailingWrites> writes;
      if (at.writes) writes.emplace(refused, at.cause);
      EXPECT_EQ(call("backup_restore", restore_payload(file)), failed(told));
    }
    EXPECT_EQ(marker(db()), "live");
    EXPECT_EQ(restore_rows(db()), 0);
    EXPECT_FALSE(fs::exists(data() / "quorva-before-restore-20261116-160509.db"));
    EXPECT_FALSE(fs::exists(data() / "quorva.db.restoring"));
  }
}

// The restore claims the restored file by an open of its own before it opens the file as data: a failing
// disk that refuses that open is named with the file too.
TEST_F(Restore, NamesAFailingDiskThatRefusesTheClaimOnTheRestoredFile) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  const fs::path restoring = data() / "quorva.db.restoring";
  {
    // The open that attaches the file to write it goes through.
    FailingOpens once(restoring, EIO, Times::Once, 1, Opens::All);
    EXPECT_EQ(call("backup_restore", restore_payload(file)),
              failed("Couldn't put the restored data in place: the disk is failing, so " +
                     restoring.string() + " can't be read"));
  }
  EXPECT_EQ(marker(db()), "live");
  EXPECT_EQ(restore_rows(db()), 0);
  EXPECT_FALSE(fs::exists(restoring));
  EXPECT_FALSE(fs::exists(data() / "quorva-before-restore-20261116-160509.db"));
}

// The folder turns read-only right after the swap: the restored data can't be opened to write, and the old
// file can't be put back. The answer, and every command after it, says that the next start opens the
// restored data, as it does.
std::expected<void, std::string> read_only_folder_after_swap(SwapStep step) {
  if (step == SwapStep::PutBack) return std::unexpected(os_text(EROFS));
  return read_only_at_open(step);
}

TEST_F(Restore, SaysTheNextStartOpensTheRestoredDataWhenTheOldCantBePutBack) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "live");
  const fs::path folder = data();
  const std::string told =
      "The restored data couldn't be opened (database error: attempt to write a readonly database), and "
      "your data from before the restore couldn't be put back (" +
      os_text(EROFS) +
      "). When Quorva starts again it will open the restored data; your data from before the restore is "
      "kept in the data folder as quorva-before-restore-20261116-160509.db. Quorva can't work with any "
      "data until it starts again: make the data folder writable again, then restart Quorva.";
  {
    FailingOpens read_only;
    read_only_after_swap = folder / "quorva.db";
    read_only_cause = EACCES;
    set_swap_hook(read_only_folder_after_swap);
    EXPECT_EQ(call("backup_restore", restore_payload(file)), failed(told));
    set_swap_hook(nullptr);
  }
  // Marked, so that a reload of the page heads it as the restore's failure: Quorva did start.
  const std::string marked = R"({"err":{"kind":"failed","message":")" + told + R"(","restoreFailed":true}})";
  for (const char* command : {"app_info", "office_people", "backup_page"})
    EXPECT_EQ(call(command), marked) << command;

  RunningWorkers none;
  app_shutdown(app_, none);
  state_.reset();
  auto restarted = AppState::open(*platform_, folder);
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(marker(**(*restarted)->db.lock()), "in the backup");
  auto kept = db::Db::open(folder / "quorva-before-restore-20261116-160509.db",
                           load_db_key(*platform_, folder / "db.key").value());
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(marker(**kept), "live");
}

// The second restore of a second sets the data aside under a name of its own.
TEST_F(Restore, TwoRestoresInOneSecondKeepBothOldDatabases) {
  set_marker(db(), "in the backup");
  const Bytes file = backup();
  set_marker(db(), "first");
  ASSERT_TRUE(call("backup_restore", restore_payload(file)).starts_with(R"({"ok":)"));
  set_marker(db(), "second");
  ASSERT_EQ(call("office_sign_in", R"({"staffId":1,"pin":"2580"})").substr(0, 6), R"({"ok":)");
  const std::string answer = call("backup_restore", restore_payload(file));
  const fs::path second_kept = data() / "quorva-before-restore-20261116-160509-2.db";
  EXPECT_TRUE(answer.ends_with(R"("kept":")" + second_kept.string() + R"("}})")) << answer;
  EXPECT_FALSE(fs::exists(data() / "quorva.db.restoring"));
  const Secret32 key = load_db_key(*platform_, data() / "db.key").value();
  const std::pair<fs::path, std::string> kept[] = {
      {data() / "quorva-before-restore-20261116-160509.db", "first"}, {second_kept, "second"}};
  for (const auto& [path, found] : kept) {
    auto old = db::Db::open(path, key);
    ASSERT_TRUE(old) << old.error().text();
    EXPECT_EQ(marker(**old), found);
  }
}

// As root a read-only folder is still writable, so a folder in the way of the restoring file stands in.
TEST_F(Restore, SaysWhichFileItCouldNotWrite) {
  const Bytes file = backup();
  const fs::path restoring = data() / "quorva.db.restoring";
  fs::create_directories(restoring / "inside");
  EXPECT_EQ(call("backup_restore", restore_payload(file)),
            R"({"err":{"kind":"failed","message":"Couldn't write the restored data to )" +
                restoring.string() + ": " + std::make_error_code(std::errc::file_exists).message() +
                R"("}})");
}

// A new PC: nobody is signed in and the centre is not set up; the data folder's path holds a quote.
TEST_F(Restore, FillsANewPcWhoseFolderNameHoldsAQuote) {
  set_marker(db(), "from the old PC");
  const Bytes file = backup();
  TempDir other;
  auto platform = std::make_shared<FakePlatform>(other.path());
  AppHandle app(platform);
  RecordingWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off, other / "it's data"));
  const std::string payload = restore_payload(file);
  CommandAnswer answer = answer_call({"backup_restore", payload, &app, &window});
  ASSERT_EQ(answer.kind, CommandAnswer::Kind::Ok) << answer.json;
  EXPECT_EQ(window.titles.back(), "Bright Future");
  EXPECT_EQ(marker(**app.state()->db.lock()), "from the old PC");
  // Nobody restored it by name.
  auto detail =
      (*app.state()->db.lock())->one_text("SELECT detail FROM audit_log WHERE action = 'backup.restore'");
  ASSERT_TRUE(detail && *detail);
  EXPECT_FALSE(nlohmann::json::parse(**detail).contains("restoredBy"));
  // Its own key encrypts it now: it opens again after a restart.
  RunningWorkers none;
  app_shutdown(app, none);
  auto reopened = AppState::open(*platform, other / "it's data");
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(marker(**(*reopened)->db.lock()), "from the old PC");
}

TEST_F(Restore, AnswersOnlyTheOwnerOnceTheCentreIsSetUp) {
  const std::string payload = R"({"data":"data:,AAAA","password":"x"})";
  add_office_staff("Ravi", "3691");
  ASSERT_EQ(call("office_sign_in", R"({"staffId":2,"pin":"3691"})").substr(0, 6), R"({"ok":)");
  for (const char* command : {"backup_inspect", "backup_restore"})
    EXPECT_EQ(call(command, payload),
              R"({"err":{"kind":"failed","message":"Only the owner can restore a backup."}})");
  call("office_sign_out");
  for (const char* command : {"backup_inspect", "backup_restore"})
    EXPECT_EQ(call(command, payload),
              R"({"err":{"kind":"failed","message":"You have been signed out. Please sign in again."}})");
}

// A file made by this version's "Back up now" (centre Golden "Quote" Centre, password below, on
// 16 November 2026 at 16:05:09) must stay restorable, on a new PC, by every later version.
TEST(GoldenBackup, RestoresOnANewPcWithItsPassword) {
  const std::string golden = read_file(test::data_folder() / "golden.quorva");
  ASSERT_EQ(golden.size(), 213207u);
  const std::string header =
      R"({"centre":"Golden \"Quote\" Centre","createdAt":"2026-11-16T16:05:09","schema":2,"size":212992})";
  TempDir dir;
  AppHandle app(std::make_shared<FakePlatform>(dir.path()));
  RecordingWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off));
  const Bytes bytes(golden.begin(), golden.end());
  const std::string data = nlohmann::json{{"data", data_url(bytes)}}.dump();
  EXPECT_EQ(answer_call({"backup_inspect", data, &app, &window}).json, header);
  const std::string payload =
      nlohmann::json{{"data", data_url(bytes)}, {"password", "golden backup 2026"}}.dump();
  const CommandAnswer answer = answer_call({"backup_restore", payload, &app, &window});
  ASSERT_EQ(answer.kind, CommandAnswer::Kind::Ok) << answer.json;
  EXPECT_TRUE(answer.json.starts_with(R"({"header":)" + header + R"(,"kept":")")) << answer.json;
  EXPECT_EQ(window.titles.back(), "Golden \"Quote\" Centre");
  auto db = app.state()->db.lock();
  EXPECT_EQ(marker(**db), "golden");
  EXPECT_EQ((*db)->one_text("SELECT name FROM staff WHERE access_role = 'owner'").value(), "Gita");
}

// Earlier versions keyed the database through the text of a statement; the key bytes are the same now that
// they reach the engine another way, so such a file opens, migrates, backs up and restores.
TEST(EarlierKeying, ADatabaseKeyedThroughSqlTextOpensMigratesBacksUpAndRestores) {
  TempDir dir;
  auto platform = std::make_shared<FakePlatform>(dir.path());
  const fs::path data = dir / "data";
  fs::create_directories(data);
  {
    const Secret32 key = load_db_key(*platform, data / "db.key").value();
    raw_exec(data / "quorva.db", key,
             "BEGIN;" + std::string(embedded_sql()[0].data) +
                 "INSERT INTO settings (key, value) VALUES ('test.marker', 'keyed by text');"
                 "PRAGMA user_version = 1; COMMIT;");
  }
  AppHandle app(platform);
  RecordingWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off, data));
  Bytes file;
  {
    auto db = app.state()->db.lock();
    EXPECT_EQ((*db)->user_version().value(), 2);
    EXPECT_EQ(marker(**db), "keyed by text");
    store_backup_keys(**db);
    auto sealed = export_backup(**db, kBackupNow, *platform);
    ASSERT_TRUE(sealed && *sealed);
    file = (*sealed)->contents;
    set_marker(**db, "changed after the backup");
  }
  const CommandAnswer answer = answer_call({"backup_restore", restore_payload(file), &app, &window});
  ASSERT_EQ(answer.kind, CommandAnswer::Kind::Ok) << answer.json;
  EXPECT_EQ(marker(**app.state()->db.lock()), "keyed by text");
  // The restored file is keyed as the earlier versions keyed theirs.
  EXPECT_EQ(raw_exec(data / "quorva.db", load_db_key(*platform, data / "db.key").value(),
                     "SELECT value FROM settings WHERE key = 'test.marker'"),
            "keyed by text");
}

// Inspecting decodes only the header, so it answers about a file too large for the memory left; a
// restore, which needs the whole file, says that it can't.
TEST_F(Restore, InspectsAFileTooLargeForMemoryButSaysSoWhenRestoringIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  const std::string data = "data:x;base64," + std::string(128 << 20, 'A');
  const std::string inspect = nlohmann::json{{"data", data}}.dump();
  const std::string restore = nlohmann::json{{"data", data}, {"password", kBackupPassword}}.dump();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    std::ifstream status("/proc/self/status");
    std::size_t size_kb = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) size_kb = std::stoul(line.substr(7));
    limit.rlim_cur = (size_kb + 16 * 1024) * 1024;  // room for 16 MB more, where the file needs 96 MB
    ::setrlimit(RLIMIT_AS, &limit);
    const bool inspected =
        call("backup_inspect", inspect) ==
        R"({"err":{"kind":"failed","message":"That isn't a Quorva backup file. Backup files end in .quorva."}})";
    const bool refused = call("backup_restore", restore) ==
                         R"({"err":{"kind":"failed","message":"Not enough memory to open the backup."}})";
    ::_exit(inspected && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
}  // namespace quorva::test
