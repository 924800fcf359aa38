#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "startup/startup.hpp"
#include "support/engine_faults.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

class RecordingWindow : public Window {
 public:
  void set_title(const std::string& title) override { titles.push_back(title); }
  std::vector<std::string> titles;
};

fs::path data_dir_of(test::FakePlatform& platform) {
  return platform.root / "appdata" / kAppIdentifier;
}

// The next start finds the data whole, with the centre of this name.
void expect_whole_with_centre(test::FakePlatform& platform, const std::string& name) {
  auto next = AppState::open(platform);
  ASSERT_TRUE(next) << next.error();
  auto db = (*next)->db.lock();
  EXPECT_EQ(*(*db)->one_text("PRAGMA integrity_check"), "ok");
  auto centre = load_centre(**db);
  ASSERT_TRUE(centre && *centre);
  EXPECT_EQ((*centre)->name, name);
}

TEST(AppState, FirstStartMakesTheDataFolderKeyAndDatabase) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  AppHandle app(platform);
  RecordingWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off));
  auto state = app.state();
  ASSERT_TRUE(state);
  fs::path data = data_dir_of(*platform);
  EXPECT_EQ(state->data_dir, data);
  EXPECT_TRUE(fs::exists(data / "db.key"));
  EXPECT_FALSE(fs::exists(data / "db.key.tmp"));
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(*(*state->db.lock())->user_version(), 2);
  EXPECT_FALSE(state->user.lock()->has_value());
  EXPECT_TRUE(window.titles.empty());  // stays "Quorva" until the centre is set up
}

TEST(AppState, SecondCopyIsRefusedWhileTheFirstRuns) {
  test::TempDir dir;
  test::FakePlatform platform(dir.path());
  auto first = AppState::open(platform);
  ASSERT_TRUE(first);
  auto second = AppState::open(platform);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Quorva is already running on this PC (another copy has its data folder open)");
  first->reset();
  EXPECT_TRUE(AppState::open(platform));
}

// The lock file is a file like any other, deleted or replaced while Quorva runs; the database file itself
// keeps a second copy out, which would otherwise write it with a log index of its own.
TEST(AppState, SecondCopyIsRefusedWhenTheLockFileIsGone) {
  test::TempDir dir;
  test::FakePlatform platform(dir.path());
  auto first = AppState::open(platform);
  ASSERT_TRUE(first);
  const auto save_centre_named = [&first](const std::string& name) {
    return save_centre_tx(**(*first)->db.lock(), {name, "Kochi", "0484 2345678", "#3D3BF3", std::nullopt});
  };
  ASSERT_TRUE(save_centre_named("Bright Future"));
  ASSERT_TRUE(fs::remove(data_dir_of(platform) / "quorva.lock"));
  // 0: refused with the message; 1: let in; 2: refused otherwise.
  const int second = test::in_another_process([&platform] {
    auto opened = AppState::open(platform);
    if (opened) return 1;
    return opened.error() == "Quorva is already running on this PC (another copy has its data folder open)"
               ? 0
               : 2;
  });
  EXPECT_EQ(second, 0);

  // The first copy goes on, and what it saved before and after is there at the next start.
  ASSERT_TRUE(save_centre_named("Bright Future Academy"));
  first->reset();
  expect_whole_with_centre(platform, "Bright Future Academy");
}

// Puts the file in place of the one of its name as sync tools do (rsync among them): written whole under
// another name beside it, then renamed over it, so the name is a new file.
void paste_over(const fs::path& from, const fs::path& to) {
  const fs::path aside = to.parent_path() / ("." + to.filename().string() + ".pasting");
  fs::copy_file(from, aside);
  fs::rename(aside, to);
}

// A copy of the data folder taken with Quorva closed, so without a log, pasted over the folder of a copy
// that runs: quorva.db and quorva.lock are new files, but the running copy's log is still there by its
// name. A second copy must not play that log into the pasted file, nor write into the log; the running
// one goes on saving into the files it has open.
TEST(AppState, SecondCopyIsRefusedWhenACopyOfTheFolderIsPastedOverTheRunningOne) {
  test::TempDir dir;
  test::FakePlatform platform(dir.path());
  const fs::path data = data_dir_of(platform);
  const fs::path copy = dir / "copy";
  {
    auto state = AppState::open(platform);
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE(save_centre_tx(**(*state)->db.lock(),
                               {"Copied Centre", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}));
  }
  fs::copy(data, copy);
  ASSERT_FALSE(fs::exists(copy / "quorva.db-wal"));

  // The running copy, in another process: it acknowledges each save it made, and makes as many again
  // once told to go on.
  constexpr int kSavesEachWay = 50;
  int acknowledged[2];
  int go_on[2];
  ASSERT_EQ(::pipe(acknowledged), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::close(acknowledged[0]);
    ::close(go_on[1]);
    auto state = AppState::open(platform);
    if (!state) ::_exit(10);
    {
      auto db = (*state)->db.lock();
      if (!(*db)->exec("CREATE TABLE saves (n INTEGER)")) ::_exit(11);
      for (int n = 1; n <= 2 * kSavesEachWay; ++n) {
        char told = 0;
        if (n == kSavesEachWay + 1 && ::read(go_on[0], &told, 1) != 1) ::_exit(12);
        if (!(*db)->run("INSERT INTO saves VALUES (?)", n)) ::_exit(13);
        if (::write(acknowledged[1], &n, sizeof n) != sizeof n) ::_exit(14);
      }
      if ((*db)->one_int("SELECT count(*) FROM saves") != std::optional<std::int64_t>(2 * kSavesEachWay))
        ::_exit(15);
      if ((*db)->one_text("PRAGMA integrity_check") != std::optional<std::string>("ok")) ::_exit(16);
    }
    state->reset();
    ::_exit(0);
  }
  ::close(acknowledged[1]);
  ::close(go_on[0]);
  int last = 0;
  while (last < kSavesEachWay && ::read(acknowledged[0], &last, sizeof last) == sizeof last) {
  }
  ASSERT_EQ(last, kSavesEachWay);
  ASSERT_GT(fs::file_size(data / "quorva.db-wal"), 0u);

  paste_over(copy / "quorva.db", data / "quorva.db");
  paste_over(copy / "quorva.lock", data / "quorva.lock");
  auto second = AppState::open(platform);
  EXPECT_FALSE(second);
  if (second) {
    // What the second copy's user would go on to do.
    (void)save_centre_tx(**(*second)->db.lock(),
                         {"Second Copy", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt});
    second->reset();
  } else {
    EXPECT_EQ(second.error(), kAlreadyRunning);
  }
  EXPECT_TRUE(test::read_file(data / "quorva.db") == test::read_file(copy / "quorva.db"))
      << "the pasted file was written";

  ASSERT_EQ(::write(go_on[1], "y", 1), 1);
  ::close(go_on[1]);
  while (::read(acknowledged[0], &last, sizeof last) == sizeof last) {
  }
  ::close(acknowledged[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the running copy ended " << (WIFEXITED(status) ? "with " : "by signal ")
      << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  EXPECT_EQ(last, 2 * kSavesEachWay);

  // The folder holds the pasted copy's data, whole and alone.
  expect_whole_with_centre(platform, "Copied Centre");
  auto next = AppState::open(platform);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*(*(*next)->db.lock())->one_int("SELECT count(*) FROM sqlite_master WHERE name = 'saves'"), 0);
}

TEST(AppState, StartAfterSetUpTitlesTheWindow) {
  test::TempDir dir;
  test::FakePlatform platform(dir.path());
  {
    auto state = AppState::open(platform);
    ASSERT_TRUE(state);
    ASSERT_TRUE(save_centre_tx(**(*state)->db.lock(),
                               {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}));
  }
  AppHandle app(std::make_shared<test::FakePlatform>(dir.path()));
  RecordingWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off));
  EXPECT_EQ(window.titles, std::vector<std::string>{"Bright Future"});
}

TEST(AppState, ShutdownStopsTheWorkersClosesTheDatabaseAndFreesTheFolder) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  AppHandle app(platform);
  auto workers = app_setup(app, nullptr, Workers::Start);
  ASSERT_TRUE(workers);
  std::weak_ptr<AppState> state = app.state();
  ASSERT_TRUE(save_centre_tx(**state.lock()->db.lock(),
                             {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}));
  const fs::path log = data_dir_of(*platform) / "quorva.db-wal";
  ASSERT_GT(fs::file_size(log), 0u);

  // The backup thread sleeps 30 s between rounds: shutting down must wake it, not wait.
  app_shutdown(app, *workers);
  EXPECT_TRUE(state.expired()) << "a worker still holds the state";
  EXPECT_FALSE(app.state());
  EXPECT_FALSE(fs::exists(log) && fs::file_size(log) > 0) << "the log was not folded into the database";
  auto again = AppState::open(*platform);
  ASSERT_TRUE(again) << again.error();
  auto centre = load_centre(**(*again)->db.lock());
  ASSERT_TRUE(centre && *centre);
  EXPECT_EQ((*centre)->name, "Bright Future");
}

TEST(AppState, StartWithAnotherUsersKeyFailsAndChangesNothing) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  { ASSERT_TRUE(AppState::open(*platform)); }
  fs::path data = data_dir_of(*platform);
  const std::string key_before = test::read_file(data / "db.key");
  const std::string db_before = test::read_file(data / "quorva.db");
  platform->user = "someone else";
  AppHandle app(platform);
  testing::internal::CaptureStderr();
  auto result = app_setup(app, nullptr, Workers::Off);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  EXPECT_EQ(err, std::string("Quorva can't open its database: ") + test::FakePlatform::kForeignSeal + "\n");
  EXPECT_FALSE(app.state());
  EXPECT_EQ(test::read_file(data / "db.key"), key_before);
  EXPECT_EQ(test::read_file(data / "quorva.db"), db_before);
}

TEST(AppState, StartWithAnUnreadableKeyNamesTheFile) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  const fs::path key = data_dir_of(*platform) / "db.key";
  fs::create_directories(key / "inside");
  AppHandle app(platform);
  testing::internal::CaptureStderr();
  auto result = app_setup(app, nullptr, Workers::Off);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  EXPECT_EQ(err, "Quorva can't open its database: Couldn't read " + key.string() + ": " +
                     std::make_error_code(std::errc::is_a_directory).message() + "\n");
}

// The engine opens a database it may not write read-only without a word; the program would then start
// with every write failing until a restart.
TEST(AppState, StartRefusesADatabaseItCanOnlyRead) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  { ASSERT_TRUE(AppState::open(*platform)); }
  test::FailingOpens read_only(data_dir_of(*platform) / "quorva.db");
  AppHandle app(platform);
  testing::internal::CaptureStderr();
  auto result = app_setup(app, nullptr, Workers::Off);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  EXPECT_EQ(err, "Quorva can't open its database: database error: attempt to write a readonly database\n");
}

// What a restore or a state write cut off by a kill leaves goes at the next start; nothing else does.
TEST(AppState, StartRemovesOnlyOurOwnLeftovers) {
  test::TempDir dir;
  auto platform = std::make_shared<test::FakePlatform>(dir.path());
  { ASSERT_TRUE(AppState::open(*platform)); }
  const fs::path data = data_dir_of(*platform);
  const char* ours[] = {"quorva.db.restoring", "quorva.db.restoring-wal", "backup-state.json.tmp"};
  const char* others[] = {"backup-state.json", "backup.json.tmp", "quorva-before-restore-20261116-160509.db",
                          "quorva.db.restoring.old", "notes.txt"};
  for (const char* name : ours)
    test::write_file(data / name, "left over");
  for (const char* name : others)
    test::write_file(data / name, "kept");
  AppHandle app(platform);
  ASSERT_TRUE(app_setup(app, nullptr, Workers::Off));
  for (const char* name : ours)
    EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const char* name : others)
    EXPECT_EQ(test::read_file(data / name), "kept") << name;
}

}  // namespace
}  // namespace quorva
