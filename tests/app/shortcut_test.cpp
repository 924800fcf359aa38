/*
 * Checks the desktop shortcut that write_centre_shortcut keeps for the centre. It writes one
 * shortcut named after the centre through the platform, stores its path in the shortcut.path
 * setting, and removes the one stored before. Each test works in a temporary directory with a fake
 * platform whose Desktop and failure switches it controls, plus a test database for the setting.
 * The tests compare the file names left on the Desktop as well as the returned and stored paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/shortcut.hpp"
#include "store/settings.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

class Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
  }
  // Collects Desktop file names into a set, so comparisons ignore listing order and still show any
  // leftover shortcut.
  std::set<std::string> desktop_files() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(platform_.root / "Desktop"))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::string stored_path() { return get_setting_or(*db_, "shortcut.path", "")->c_str(); }

  test::TempDir dir_;
  test::FakePlatform platform_{dir_.path()};
  std::unique_ptr<db::Db> db_;
};

TEST_F(Shortcut, FollowsTheCentreNameLeavingOneShortcut) {
  auto first = write_centre_shortcut(platform_, *db_, "Bright Future");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (platform_.root / "Desktop" / "Bright Future.desktop").string());
  EXPECT_EQ(stored_path(), *first);
  EXPECT_EQ(platform_.shortcuts.back().target, platform_.root / "bin" / "quorva");

  ASSERT_TRUE(write_centre_shortcut(platform_, *db_, "Bright Future"));
  EXPECT_EQ(desktop_files(), std::set<std::string>{"Bright Future.desktop"});

  // The forbidden ':' and '?' are dropped from the file name, giving 'Bright Minds Classes', while
  // the shortcut's shown name keeps them; the old 'Bright Future' file is removed.
  ASSERT_TRUE(write_centre_shortcut(platform_, *db_, "Bright Minds: Classes?"));
  EXPECT_EQ(desktop_files(), std::set<std::string>{"Bright Minds Classes.desktop"});
  EXPECT_EQ(platform_.shortcuts.back().name, "Bright Minds: Classes?");
  EXPECT_EQ(stored_path(), (platform_.root / "Desktop" / "Bright Minds Classes.desktop").string());
}

TEST_F(Shortcut, NameOfForbiddenCharactersGetsTheFallback) {
  // When every character is forbidden, the file name falls back to 'Quorva'.
  ASSERT_TRUE(write_centre_shortcut(platform_, *db_, "??"));
  EXPECT_EQ(desktop_files(), std::set<std::string>{"Quorva.desktop"});
}

TEST_F(Shortcut, OldShortcutIsDeletedOnlyWhenItIsSafe) {
  struct Case {
    const char* name;
    fs::path old_path;
    bool case_blind_disk;
    bool old_kept;
  };
  const fs::path desktop = platform_.root / "Desktop";
  // The stored old path is removed only when it lies on this Desktop and ends in .desktop or .lnk.
  // On a case-blind disk, a path that differs from the new one only in letter case names the new
  // shortcut itself, so it is kept.
  const Case cases[] = {
      {"old name on this Desktop", desktop / "Old Name.desktop", false, false},
      {"the .lnk an earlier build left", desktop / "New Name.lnk", false, false},
      {"a file that is not a shortcut", desktop / "Old Name.txt", false, true},
      {"outside this Desktop (path from another PC's backup)",
       platform_.root / "Documents" / "Old Name.desktop", false, true},
      {"only the letter case changed, on a case-blind disk", desktop / "new name.desktop", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.old_path.parent_path());
    test::write_file(c.old_path, "old");
    platform_.case_insensitive = c.case_blind_disk;
    ASSERT_TRUE(set_setting(*db_, "shortcut.path", c.old_path.string()));
    ASSERT_TRUE(write_centre_shortcut(platform_, *db_, "New Name"));
    EXPECT_EQ(fs::exists(c.old_path), c.old_kept);
    EXPECT_TRUE(fs::exists(desktop / "New Name.desktop"));
    // Only the old file is cleared each round; the New Name shortcut stays, and the setting is
    // rewritten at the start of each case.
    fs::remove(c.old_path);
  }
}

TEST_F(Shortcut, StoredShortcutAlreadyGoneIsNoError) {
  ASSERT_TRUE(set_setting(*db_, "shortcut.path", (platform_.root / "Desktop" / "Gone.desktop").string()));
  EXPECT_TRUE(write_centre_shortcut(platform_, *db_, "Bright Future"));
}

TEST_F(Shortcut, FailuresComeBackAsMessagesAndKeepThePrevious) {
  ASSERT_TRUE(write_centre_shortcut(platform_, *db_, "Bright Future"));
  const std::string previous = stored_path();
  struct Case {
    const char* name;
    std::optional<std::string> test::FakePlatform::*knob;
  };
  const Case cases[] = {
      {"no Desktop folder", &test::FakePlatform::desktop_error},
      {"no executable path", &test::FakePlatform::executable_error},
      {"shortcut not written", &test::FakePlatform::shortcut_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A pointer to member lets one loop turn on each platform failure in turn. It is turned off
    // right after the call, so the next case fails only on its own switch.
    platform_.*(c.knob) = std::string("it failed: ") + c.name;
    auto outcome = write_centre_shortcut(platform_, *db_, "Another Name");
    platform_.*(c.knob) = std::nullopt;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), std::string("it failed: ") + c.name);
    // On failure the platform's error text comes back unchanged, and neither the stored path nor
    // the Desktop changes.
    EXPECT_EQ(stored_path(), previous);
    EXPECT_EQ(desktop_files(), std::set<std::string>{"Bright Future.desktop"});
  }
}

}  // namespace
}  // namespace quorva
