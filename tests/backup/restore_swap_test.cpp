#include "backup/restore_swap.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <variant>
#include <vector>

#include "app/app_state.hpp"
#include "attendance/attendance_fixture.hpp"
#include "backup/backup.hpp"
#include "backup/backup_support.hpp"
#include "backup/restore.hpp"
#include "fees/payments.hpp"
#include "startup/startup.hpp"
#include "store/key_file.hpp"
#include "store/settings.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string marker(db::Db& db) {
  return get_setting(db, "test.marker").value().value_or("");
}

// A data folder whose database holds the marker "old", the restoring file beside it holding "new", both
// encrypted with this PC's key; no program has the folder open.
class Swap : public ::testing::Test {
 protected:
  TempDir dir_;
  test::FakePlatform platform_{dir_.path()};
  fs::path data_ = dir_ / "data";
  fs::path db_path_ = data_ / "quorva.db";
  fs::path restoring_ = restoring_path(db_path_);
  fs::path template_ = dir_ / "restored.db";
  Secret32 key_;

  void SetUp() override {
    auto state = AppState::open(platform_, data_);
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE(set_setting(**(*state)->db.lock(), "test.marker", "old"));
    key_ = load_db_key(platform_, data_ / "db.key").value();
    auto restored = db::Db::open(template_, key_);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(set_setting(**restored, "test.marker", "new"));
    ASSERT_TRUE((*restored)->close());
    write_restoring();
  }
  void TearDown() override { set_swap_hook(nullptr); }

  // A restoring file holding "new", copied from one made once; as the restore does, first without the
  // log a killed attempt left, which would be played into it.
  void write_restoring() {
    remove_restoring_leftovers(restoring_);
    fs::copy_file(template_, restoring_);
  }
  // Opens the folder as the program does at start-up and gives the marker it finds.
  std::string marker_at_start() {
    auto state = AppState::open(platform_, data_);
    EXPECT_TRUE(state) << state.error();
    if (!state) return "";
    auto db = (*state)->db.lock();
    EXPECT_EQ((*db)->one_text("PRAGMA integrity_check").value(), "ok");
    return marker(**db);
  }
  std::expected<fs::path, AppError> swap(std::time_t now = test::kBackupNow) {
    auto state = AppState::open(platform_, data_);
    EXPECT_TRUE(state);
    auto live = (*state)->db.lock();
    auto kept = swap_in_restored(*live, db_path_, restoring_, key_, now, {});
    EXPECT_EQ(marker(**live), kept ? "new" : "old");
    return kept;
  }
};

TEST_F(Swap, PutsTheNewFileInPlaceAndKeepsTheOldOneAside) {
  auto kept = swap();
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(*kept, data_ / "quorva-before-restore-20261116-160509.db");
  EXPECT_FALSE(fs::exists(restoring_));
  EXPECT_FALSE(fs::exists(kept->string() + "-wal"));
  EXPECT_EQ(marker_at_start(), "new");
  auto old = db::Db::open(*kept, key_);
  ASSERT_TRUE(old);
  EXPECT_EQ(marker(**old), "old");
}

SwapStep failing_step;
std::expected<void, std::string> fail_at(SwapStep step) {
  if (step == failing_step) return std::unexpected(std::string("it broke here"));
  return {};
}

TEST_F(Swap, KeepsTheOldDataLiveWhenAnyStepFails) {
  const std::pair<SwapStep, std::string> cases[] = {
      {SwapStep::PreOpen, "it broke here"},
      {SwapStep::FoldRestored, "Couldn't put the restored data in place: it broke here"},
      {SwapStep::Checkpoint, "Couldn't set the current data aside: it broke here"},
      {SwapStep::Close, "Couldn't set the current data aside: it broke here"},
      {SwapStep::SetAside, "Couldn't set the current data aside: it broke here"},
      {SwapStep::SyncAside, "Couldn't set the current data aside: it broke here"},
      {SwapStep::PutInPlace, "Couldn't put the restored data in place: it broke here"},
      {SwapStep::Open, "database error: it broke here"},
  };
  set_swap_hook(fail_at);
  for (const auto& [step, message] : cases) {
    SCOPED_TRACE(message);
    failing_step = step;
    if (!fs::exists(restoring_)) write_restoring();
    auto kept = swap();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message(), message);
    EXPECT_FALSE(fs::exists(data_ / "quorva-before-restore-20261116-160509.db"));
    EXPECT_EQ(marker_at_start(), "old");
  }
  set_swap_hook(nullptr);
  write_restoring();
  EXPECT_TRUE(swap());
}

// Another copy of the program, started at any step of the swap (its data folder's lock file gone), is
// kept out of the live name's file: between the close of the old file and the open of the new one, it
// would otherwise open either and write its own log beside the live name.
fs::path swapped_path;
const Secret32* swapped_key = nullptr;
// At each step in order, PreOpen to Open: 1 when refused, 0 when it opened, 2 at another error.
std::vector<int> another_process_met;
std::expected<void, std::string> open_from_another_process(SwapStep) {
  another_process_met.push_back(test::in_another_process([] {
    auto opened = db::Db::open(swapped_path, *swapped_key);
    if (opened) return 0;
    return std::holds_alternative<DbError::InUse>(opened.error().value()) ? 1 : 2;
  }));
  return {};
}

TEST_F(Swap, KeepsAnotherProcessOutAtEveryStep) {
  swapped_path = db_path_;
  swapped_key = &key_;
  another_process_met.clear();
  set_swap_hook(open_from_another_process);
  auto kept = swap();
  set_swap_hook(nullptr);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(another_process_met, std::vector<int>(8, 1));
  EXPECT_EQ(marker_at_start(), "new");
}

// A restored file that the program can't migrate is refused while the old database is still in place.
TEST_F(Swap, RefusesAFileThatWillNotOpenBeforeAnythingMoves) {
  {
    auto restored = db::Db::open(restoring_, key_);
    ASSERT_TRUE(restored);
    ASSERT_TRUE((*restored)->exec("DROP TABLE opening_balances; PRAGMA user_version = 1;"));
  }
  auto kept = swap();
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message().substr(0, 15), "database error:");
  EXPECT_EQ(marker_at_start(), "old");

  fs::remove(restoring_);
  test::write_file(restoring_, "not a database at all, and long enough to look like a page of one");
  EXPECT_FALSE(swap());
  EXPECT_EQ(marker_at_start(), "old");
}

// A forked child swaps and kills itself before one step; the next start finds the old database, or the
// new one whole with the row written into it before the swap, and the next restore works.
SwapStep kill_step;
std::expected<void, std::string> kill_at(SwapStep step) {
  if (step == kill_step) ::kill(::getpid(), SIGKILL);
  return {};
}

std::expected<void, AppError> row_in_restored(db::Db& restored, const fs::path&) {
  if (auto audited = audit_restore_tx(restored, "{}"); !audited)
    return std::unexpected(AppError::from(audited.error()));
  return {};
}

// How many set-aside names beside the live file are the live file itself.
int second_names_of_live(const fs::path& db_path) {
  struct stat live {};
  if (::stat(db_path.c_str(), &live) != 0) return 0;
  int found = 0;
  for (const auto& entry : fs::directory_iterator(db_path.parent_path())) {
    struct stat other {};
    if (entry.path() != db_path && entry.path().filename().string().starts_with("quorva-before-restore-") &&
        ::stat(entry.path().c_str(), &other) == 0 && other.st_ino == live.st_ino)
      ++found;
  }
  return found;
}

TEST_F(Swap, LeavesAWholeDatabaseWhenKilledAtAnyStep) {
  const std::pair<SwapStep, std::string> cases[] = {
      {SwapStep::PreOpen, "old"},    {SwapStep::FoldRestored, "old"}, {SwapStep::Checkpoint, "old"},
      {SwapStep::Close, "old"},      {SwapStep::SetAside, "old"},     {SwapStep::SyncAside, "old"},
      {SwapStep::PutInPlace, "old"}, {SwapStep::Open, "new"},
  };
  std::time_t now = test::kBackupNow;
  for (const auto& [step, found] : cases) {
    now += 10;  // each swap sets the old file aside under a name of its own
    SCOPED_TRACE(static_cast<int>(step));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kill_step = step;
      set_swap_hook(kill_at);
      auto state = AppState::open(platform_, data_);
      if (state) {
        auto live = (*state)->db.lock();
        (void)swap_in_restored(*live, db_path_, restoring_, key_, now, row_in_restored);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(marker_at_start(), found);
    remove_backup_leftovers(data_);
    EXPECT_EQ(second_names_of_live(db_path_), 0);
    {
      auto state = AppState::open(platform_, data_);
      ASSERT_TRUE(state);
      auto rows =
          (*(*state)->db.lock())->one_int("SELECT count(*) FROM audit_log WHERE action = 'backup.restore'");
      EXPECT_EQ(rows.value().value_or(-1), found == "new" ? 1 : 0);
    }

    // The next restore, a second later, works from whatever was left.
    write_restoring();
    auto state = AppState::open(platform_, data_);
    ASSERT_TRUE(state);
    {
      auto live = (*state)->db.lock();
      auto kept = swap_in_restored(*live, db_path_, restoring_, key_, now + 1, {});
      ASSERT_TRUE(kept) << kept.error().text();
      ASSERT_TRUE(set_setting(**live, "test.marker", "old"));
    }
    state->reset();
    write_restoring();
  }
}

// Going back to the data from before a restore by pointing the live name at the set-aside file: each start
// keeps that file, so what every run wrote is there at the next; a user's own link with a set-aside name
// stays as well.
TEST(StartCleanUp, KeepsTheSetAsideFileTheLiveNameLinksToAndAUsersOwnLink) {
  TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  const fs::path data = dir / "data";
  const fs::path aside = data / "quorva-before-restore-20261116-160509.db";
  const fs::path users_link = data / "quorva-before-restore-mine.db";
  constexpr Date today{std::chrono::year{2026}, std::chrono::July, std::chrono::day{15}};
  std::int64_t year = 0;
  std::int64_t student = 0;
  {
    auto state = AppState::open(*platform, data);
    ASSERT_TRUE(state) << state.error();
    auto db = (*state)->db.lock();
    test::CentreBuilder centre(**db, today);
    year = centre.year().id;
    student = centre.add_student("Anu", {centre.add_batch({.teacher = centre.add_teacher("Meera")})});
    ASSERT_TRUE((*db)->run("INSERT INTO staff (id, name, access_role) VALUES (1, 'Asha', 'owner')"));
  }
  fs::rename(data / "quorva.db", aside);
  fs::create_symlink(aside.filename(), data / "quorva.db");
  fs::create_symlink("quorva.db", users_link);

  auto started = [&](AppHandle& app) {
    EXPECT_TRUE(app_setup(app, nullptr, Workers::Off, data));
    return app.state();
  };
  for (std::int64_t amount : {1000, 2000}) {
    AppHandle app(platform);
    auto state = started(app);
    ASSERT_TRUE(state);
    auto paid = take_payment(**state->db.lock(), year, {student, amount, "cash", std::nullopt, std::nullopt},
                             1, today);
    ASSERT_TRUE(paid) << paid.error().text();
    RunningWorkers none;
    app_shutdown(app, none);
  }
  AppHandle app(platform);
  auto state = started(app);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state->db.lock())->one_int("SELECT sum(amount) FROM payments").value().value_or(0), 3000);
  EXPECT_TRUE(fs::is_symlink(data / "quorva.db"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));
  EXPECT_TRUE(fs::is_symlink(users_link));
}

}  // namespace
}  // namespace quorva
