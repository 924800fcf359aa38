#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <system_error>

#include "app/app_state.hpp"
#include "backup/backup.hpp"
#include "backup/backup_support.hpp"
#include "backup/destinations.hpp"
#include "backup/export.hpp"
#include "base/clock.hpp"

namespace quorva::test {
namespace {

namespace fs = std::filesystem;

void throw_bad_alloc() {
  throw std::bad_alloc();
}

std::optional<std::string> stamp(std::time_t at) {
  return local_text(at, kMomentFormat);
}

// The automatic round of a centre with its backup password set and a pen drive plugged in beside This PC.
class BackupRound : public BackupFixture {
 protected:
  BackupRound() : BackupFixture(kBackupNow) {}
  void SetUp() override {
    BackupFixture::SetUp();
    fs::create_directories(dir_ / "pen");
    platform_->removable = {dir_ / "pen"};
  }
  void TearDown() override {
    set_round_export_hook(nullptr);
    BackupFixture::TearDown();
  }

  void round_at(std::time_t at) {
    set_test_clock(at);
    run_backup_round(*state_, *platform_);
  }
  // The stored result of each destination, in list order.
  std::vector<Last> results() {
    std::vector<Last> found;
    for (const Destination& destination : backup_destinations(*platform_, state_->data_dir, "Bright Future"))
      found.push_back(destination.last);
    return found;
  }
};

// A backup that can't be made shows as the failure of each due destination, its last good file kept;
// nothing thrown leaves the round, and the next round, five minutes later, makes the backup.
TEST_F(BackupRound, RecordsAFailureToMakeTheBackupInEachDueDestinationAndGoesOn) {
  const fs::path key = state_->data_dir / "db.key";
  const std::string key_bytes = read_file(key);
  // A copy of the data folder pasted over this one, as sync tools write a file: aside, then renamed over
  // it; the live file, kept by a second name, goes back in place after.
  const fs::path live = state_->data_dir / kDatabaseFile;
  const fs::path kept = state_->data_dir / "kept.db";
  const fs::path pasting = state_->data_dir / ".quorva.db.pasting";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> mend;
    std::string error;
  };
  const Case cases[] = {
      {"an export that runs out of memory", [] { set_round_export_hook(throw_bad_alloc); },
       [] { set_round_export_hook(nullptr); }, "Not enough memory to make the backup."},
      {"this PC's key can't be read",
       [&] {
         fs::remove(key);
         fs::create_directories(key / "inside");
       },
       [&] {
         fs::remove_all(key);
         write_file(key, key_bytes);
       },
       "Couldn't read this PC's database key: Couldn't read " + key.string() + ": " +
           std::make_error_code(std::errc::is_a_directory).message()},
      {"the database file was replaced",
       [&] {
         fs::create_hard_link(live, kept);
         fs::copy_file(live, pasting);
         fs::rename(pasting, live);
       },
       [&] { fs::rename(kept, live); },
       "database error: " + live.string() + " was replaced by another file while Quorva had it open"},
  };
  round_at(kBackupNow);
  const std::vector<Last> good = results();
  ASSERT_EQ(good.size(), 2u);
  for (const Last& last : good)
    ASSERT_TRUE(last.file && !last.error);

  std::time_t at = kBackupNow;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at += 7200;  // well past the hour since the last good round
    c.arrange();
    round_at(at);
    for (std::size_t i = 0; i < good.size(); ++i)
      EXPECT_EQ(results()[i], (Last{stamp(at), good[i].hash, good[i].file, c.error}));
    c.mend();
    round_at(at + 299);
    EXPECT_EQ(results()[0].error, c.error) << "retried before five minutes";
    round_at(at + 300);
    for (const Last& last : results()) {
      EXPECT_EQ(last.at, stamp(at + 300));
      EXPECT_EQ(last.error, std::nullopt);
      EXPECT_TRUE(last.file && fs::exists(*last.file));
    }
  }
}

}  // namespace
}  // namespace quorva::test
