/*
 * Tests for the backup writer. They check three things: when a destination is due, which file
 * names count as backups, and how write_backups writes, records, skips and prunes files. is_due
 * takes a stored Last result (time, hash, file, error) and a current second. backup_file_name and
 * parse_backup_file_name fix the single name form that later runs recognise. The WriteBackups
 * fixture places three destinations in a temporary folder and rebuilds them from the stored state
 * before every run. Each run therefore starts from what the previous run recorded under the data
 * folder. The last test forks children that die at each durable-write step and checks that no
 * partial backup file is left behind.
 */
#include "backup/writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/export.hpp"
#include "base/clock.hpp"
#include "platform/durable_file.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Monday 16 November 2026, 12:00:00 by the PC's clock, in whatever zone the tests run.
const std::time_t kMondayNoon = *read_local_text("2026-11-16T12:00:00", kMomentFormat);
// Seconds in a day, used to put a failure a whole day ahead of the clock.
constexpr std::time_t kDay = 86400;

// Writes a second in the stored local form that Last.at holds, so kMondayNoon - 60 gives
// "2026-11-16T11:59:00".
std::string stamp(std::time_t at) {
  return local_text(at, kMomentFormat);
}

// Wraps text as the sealed bytes with a given hash. Tests reuse a hash to show an unchanged backup
// and change it to force a new file.
SealedBackup backup_of(std::string_view text, std::string_view hash) {
  return SealedBackup{std::vector<std::uint8_t>(text.begin(), text.end()), std::string(hash)};
}

// Sorted, so comparisons do not depend on directory order. The error_code overload turns a missing
// folder into an empty list instead of an exception.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An hour must pass after a written result and five minutes after a failure. Anything unreadable,
// or stamped ahead of the clock, is due at once.
TEST(BackupDueDates, AnHourAfterALastResultFiveMinutesAfterAFailureAndAtOnceOtherwise) {
  // Checks that the fixture moment round-trips through local text, so every stamp below lands on
  // the second it names.
  ASSERT_EQ(stamp(kMondayNoon), "2026-11-16T12:00:00");
  // A set error is what switches the wait from an hour to five minutes, as the 299/300 s cases
  // show.
  const std::optional<std::string> failure = "Permission denied";
  struct Case {
    const char* name;
    Last last;
    bool due;
  };
  // Last's fields are, in order, time, hash, file and error. A time carrying a zone suffix is not
  // read, so that case is due like an unreadable one.
  const Case cases[] = {
      {"never tried", Last{}, true},
      {"a time that does not read", Last{"yesterday", "ab", "/f", std::nullopt}, true},
      {"a time with a zone", Last{stamp(kMondayNoon - 60) + "Z", std::nullopt, std::nullopt, std::nullopt},
       true},
      {"written 3,599 s ago", Last{stamp(kMondayNoon - 3599), "ab", "/f", std::nullopt}, false},
      {"written 3,600 s ago", Last{stamp(kMondayNoon - 3600), "ab", "/f", std::nullopt}, true},
      {"written just now", Last{stamp(kMondayNoon), "ab", "/f", std::nullopt}, false},
      {"failed 299 s ago", Last{stamp(kMondayNoon - 299), std::nullopt, std::nullopt, failure}, false},
      {"failed 300 s ago", Last{stamp(kMondayNoon - 300), std::nullopt, std::nullopt, failure}, true},
      // Written while the clock was ahead: counted due, or backups would stop until then.
      {"written a minute from now", Last{stamp(kMondayNoon + 60), "ab", "/f", std::nullopt}, true},
      {"failed a day from now", Last{stamp(kMondayNoon + kDay), std::nullopt, std::nullopt, failure}, true},
  };
  // SCOPED_TRACE names the case in any failure message, because the loop hides which row failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_due(c.last, kMondayNoon), c.due);
  }
}

// Only "Quorva YYYY-MM-DD HHMM.quorva" parses, and the parse gives back both the moment and the
// full path.
TEST(BackupFileNameDates, HasExactlyItsFormToBeABackup) {
  EXPECT_EQ(backup_file_name(kMondayNoon), "Quorva 2026-11-16 1200.quorva");
  auto parsed = parse_backup_file_name("/x/Quorva 2026-11-16 1200.quorva");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, kMondayNoon);
  EXPECT_EQ(parsed->second, fs::path("/x/Quorva 2026-11-16 1200.quorva"));
  // Rejected: wrong case in the prefix or extension, a .part suffix, a one-digit month, 30
  // February, a doubled space, hour 24 and a missing date.
  for (const char* name :
       {"quorva 2026-01-01 0000.quorva", "Quorva 2026-01-01 0000.quorva.part", "Quorva notes.quorva",
        "Quorva 2026-1-01 0000.quorva", "Quorva 2026-02-30 0000.quorva", "Quorva  2026-01-01 0000.quorva",
        "Quorva 2026-01-01 2400.quorva", "Quorva .quorva", "Quorva 2026-01-01 0000.QUORVA"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parse_backup_file_name(fs::path("/x") / name));
  }
}

// Three destinations are used. The drive and pen drive each keep a "Quorva backups/C" folder under
// their own root, while ThisPc uses data_/backups as both root and folder.
class WriteBackups : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path data_ = dir_ / "data";
  std::vector<Destination> destinations_;

  void SetUp() override {
    fs::create_directories(data_);
    add(BackupPlace::Drive, dir_ / "drive", dir_ / "drive" / "Quorva backups" / "C");
    add(BackupPlace::PenDrive, dir_ / "pen", dir_ / "pen" / "Quorva backups" / "C");
    add(BackupPlace::ThisPc, data_ / "backups", data_ / "backups");
  }
  // Passing empty state means destinations_ holds only place, root and folder, never a stored
  // result.
  void add(BackupPlace place, const fs::path& root, const fs::path& folder) {
    make_destination(destinations_, {}, place, root, folder);
  }
  // The destinations as a fresh listing sees them, with the stored results.
  std::vector<Destination> listed() {
    // Loads the state fresh before each run, so write_backups sees exactly what the previous run
    // recorded.
    std::vector<Destination> out;
    BackupState state = load_backup_state(data_);
    for (const Destination& d : destinations_)
      make_destination(out, state, d.place, d.root, d.folder_path);
    return out;
  }
  // Roots in destination order, the form in which BackupRun lists written, unchanged and failed
  // places.
  std::vector<std::string> roots() {
    std::vector<std::string> out;
    for (const Destination& d : destinations_)
      out.push_back(d.root);
    return out;
  }
};

// A first run writes every place. A later run with the same hash finds them unchanged but still
// moves the stored time.
TEST_F(WriteBackups, WriteEachPlaceOnceThenFindThemUnchanged) {
  const SealedBackup first = backup_of("sealed one", "h1");
  // With no stored results every place is due, so even an automatic run (force false) writes all
  // three.
  BackupRun run = write_backups(data_, listed(), first, kMondayNoon, false);
  EXPECT_EQ(run.written, roots());
  EXPECT_TRUE(run.unchanged.empty() && run.failed.empty());
  for (const Destination& d : destinations_) {
    EXPECT_EQ(read_file(d.folder_path / "Quorva 2026-11-16 1200.quorva"), "sealed one") << d.root;
    EXPECT_EQ(names_in(d.folder_path), (std::vector<std::string>{"Quorva 2026-11-16 1200.quorva"}));
  }
  BackupState state = load_backup_state(data_);
  // One entry per distinct folder, keyed by the destination's folder.
  ASSERT_EQ(state.size(), 3u);
  EXPECT_EQ(state[destinations_[1].folder],
            (Last{"2026-11-16T12:00:00", "h1",
                  (destinations_[1].folder_path / "Quorva 2026-11-16 1200.quorva").string(), std::nullopt}));

  // An hour later nothing changed: no file is written, the time moves on.
  run = write_backups(data_, listed(), first, kMondayNoon + 3600, false);
  // The file is still there and the hash is the same, so nothing is written. The stored time
  // becomes 13:00, and the next hour counts from this check.
  EXPECT_EQ(run.unchanged, roots());
  EXPECT_TRUE(run.written.empty());
  EXPECT_EQ(names_in(destinations_[0].folder_path).size(), 1u);
  EXPECT_EQ(load_backup_state(data_)[destinations_[0].folder].at, "2026-11-16T13:00:00");

  // Within the hour an automatic run passes them over; a forced one does not.
  EXPECT_TRUE(write_backups(data_, listed(), first, kMondayNoon + 3660, false).unchanged.empty());
  // 3660 s after the first write is only 60 s after the 13:00 check. The automatic run above skips
  // every place, while a forced run compares and reports all unchanged.
  EXPECT_EQ(write_backups(data_, listed(), first, kMondayNoon + 3660, true).unchanged, roots());
}

// A missing file or a file whose contents differ makes a place write again, even though the hash
// matches.
TEST_F(WriteBackups, WriteAgainWhereTheLastFileIsGoneOrNotWhole) {
  const SealedBackup backup = backup_of("sealed one", "h1");
  // Forced, so the second run a minute later is not held back by the hour rule.
  write_backups(data_, listed(), backup, kMondayNoon, true);
  const fs::path last = destinations_[0].folder_path / "Quorva 2026-11-16 1200.quorva";
  fs::remove(last);
  // The pen drive's file is left holding only part of the sealed bytes.
  write_file(destinations_[1].folder_path / "Quorva 2026-11-16 1200.quorva", "sealed");
  BackupRun run = write_backups(data_, listed(), backup, kMondayNoon + 60, true);
  EXPECT_EQ(run.written, (std::vector<std::string>{destinations_[0].root, destinations_[1].root}));
  EXPECT_EQ(run.unchanged, (std::vector<std::string>{destinations_[2].root}));
  // The rewrite takes the name of the run's own minute, 12:01, not the old 12:00.
  EXPECT_EQ(read_file(destinations_[1].folder_path / "Quorva 2026-11-16 1201.quorva"), "sealed one");
}

// Runs 30 s apart fall in the same minute. The second overwrites the same name, leaving one file
// with the newer contents.
TEST_F(WriteBackups, ReplaceTheFileOfTheSameMinute) {
  write_backups(data_, listed(), backup_of("first", "h1"), kMondayNoon, true);
  BackupRun run = write_backups(data_, listed(), backup_of("second", "h2"), kMondayNoon + 30, true);
  EXPECT_EQ(run.written, roots());
  EXPECT_EQ(names_in(data_ / "backups"), (std::vector<std::string>{"Quorva 2026-11-16 1200.quorva"}));
  EXPECT_EQ(read_file(data_ / "backups" / "Quorva 2026-11-16 1200.quorva"), "second");
}

// A failed place keeps its last good hash and file, and is retried only after five minutes.
TEST_F(WriteBackups, RecordAFailureAndRetryItFiveMinutesLater) {
  write_backups(data_, listed(), backup_of("first", "h1"), kMondayNoon, true);
  const Last good = load_backup_state(data_)[destinations_[1].folder];
  // The pen drive's folder can no longer be made: a file stands where its root was.
  fs::remove_all(dir_ / "pen");
  // A regular file now stands at the pen drive's root, so its folder cannot be created under it.
  write_file(dir_ / "pen", "not a folder");
  // An hour on with a new hash, every place is due. The drive and ThisPc succeed and the pen drive
  // fails.
  BackupRun run = write_backups(data_, listed(), backup_of("second", "h2"), kMondayNoon + 3600, false);
  ASSERT_EQ(run.failed.size(), 1u);
  EXPECT_EQ(run.failed[0].first, destinations_[1].root);
  EXPECT_EQ(run.written.size(), 2u);
  // The failure stores the attempt's time and error text, but keeps the last good hash and file.
  Last failed = load_backup_state(data_)[destinations_[1].folder];
  EXPECT_EQ(failed.at, "2026-11-16T13:00:00");
  EXPECT_EQ(failed.error, run.failed[0].second);
  EXPECT_FALSE(failed.error->empty());
  EXPECT_EQ(failed.hash, good.hash);
  EXPECT_EQ(failed.file, good.file);

  // 299 s after the failure the pen drive is not yet due, and the other two were written at 13:00,
  // so nothing fails.
  EXPECT_TRUE(write_backups(data_, listed(), backup_of("second", "h2"), kMondayNoon + 3600 + 299, false)
                  .failed.empty());
  // At 300 s the pen drive is retried and fails again, because the file still blocks its root.
  EXPECT_EQ(write_backups(data_, listed(), backup_of("second", "h2"), kMondayNoon + 3600 + 300, false)
                .failed.size(),
            1u);
}

// Two places share one root and folder, so they also share one stored result.
TEST_F(WriteBackups, ShareOneResultBetweenTwoPlacesWithOneFolder) {
  destinations_.clear();
  add(BackupPlace::Drive, dir_ / "E", dir_ / "E" / "Quorva backups" / "C");
  add(BackupPlace::PenDrive, dir_ / "E", dir_ / "E" / "Quorva backups" / "C");
  // The first place writes the file. The second then finds that same result and reports unchanged.
  BackupRun run = write_backups(data_, listed(), backup_of("one", "h1"), kMondayNoon, false);
  EXPECT_EQ(run.written, (std::vector<std::string>{(dir_ / "E").string()}));
  EXPECT_EQ(run.unchanged, (std::vector<std::string>{(dir_ / "E").string()}));
  // The state keeps a single entry, because results are keyed by folder.
  EXPECT_EQ(load_backup_state(data_).size(), 1u);
}

// Only ThisPc is used here. Its folder holds backups at 29, 30 and 31 days old, plus names that do
// not parse as backups.
TEST_F(WriteBackups, PruneFilesPastThirtyDaysButNeverTheNewest) {
  const fs::path folder = data_ / "backups";
  fs::create_directories(folder);
  // The 30-day file stays and the 31-day one goes. Names that fail parse_backup_file_name are
  // never pruned, whatever their contents.
  const char* kept[] = {"Quorva 2026-10-18 1200.quorva", "Quorva 2026-10-17 1200.quorva",
                        "quorva 2026-01-01 0000.quorva", "Quorva 2026-01-01 0000.quorva.part",
                        "Quorva notes.quorva"};
  for (const char* name : kept)
    write_file(folder / name, "old");
  write_file(folder / "Quorva 2026-10-16 1200.quorva", "31 days old");  // 30 days and 1 day
  // Narrowed to the ThisPc destination, so only data_/backups is written and pruned.
  destinations_ = {destinations_[2]};
  write_backups(data_, listed(), backup_of("new", "h1"), kMondayNoon, true);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("Quorva 2026-11-16 1200.quorva");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
}

// The pen drive's folder is used on its own for both halves of this test.
TEST_F(WriteBackups, KeepTheOnlyFileWhileWritesFailAndAFileFromTheFutureWhileItIsNewest) {
  const fs::path folder = dir_ / "pen" / "Quorva backups" / "C";
  fs::create_directories(folder);
  write_file(folder / "Quorva 2026-09-17 1200.quorva", "60 days old");
  // Dated ahead of the clock, so it, not the new file, is the newest in the folder.
  write_file(folder / "Quorva 2027-01-01 0000.quorva", "from a clock ahead");
  destinations_ = {destinations_[1]};
  write_backups(data_, listed(), backup_of("new", "h1"), kMondayNoon, true);
  // The 60-day file is pruned, but the future-dated file stays while it is the newest.
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"Quorva 2026-11-16 1200.quorva", "Quorva 2027-01-01 0000.quorva"}));

  fs::remove_all(folder);
  fs::create_directories(folder);
  write_file(folder / "Quorva 2026-09-17 1200.quorva", "60 days old");
  // Owner read and execute only, so creating a new file in the folder should fail.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // A root user passes the permission check, so the failing-write assertions run only when the
  // folder really refuses writes.
  const bool read_only = ::access(folder.c_str(), W_OK) != 0;  // not when the tests run as root
  if (read_only) {
    // The write fails, and the only backup in the folder is kept rather than pruned.
    EXPECT_EQ(write_backups(data_, listed(), backup_of("new", "h2"), kMondayNoon, true).failed.size(), 1u);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Quorva 2026-09-17 1200.quorva"}));
  }
  // Restores write access so the next write can succeed and the temporary folder can be removed.
  fs::permissions(folder, fs::perms::owner_all);
  write_backups(data_, listed(), backup_of("new", "h3"), kMondayNoon + 60, true);
  // Once a new file is written at 12:01, the 60-day file is pruned.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Quorva 2026-11-16 1201.quorva"}));
}

// A forked child writes and kills itself at one step of the durable write; the final name then holds
// the whole file or nothing, and the next run writes it whole.
int kill_durable_step = -1;
// SIGKILL cannot be caught, so the child dies at that exact step with no cleanup or destructors
// run.
void kill_at_durable_step(platform::DurableStep step) {
  if (static_cast<int>(step) == kill_durable_step) ::kill(::getpid(), SIGKILL);
}

// The loop covers every durable step from 0 through Renamed.
TEST_F(WriteBackups, LeaveNoPartialFileWhenKilledAtAnyStep) {
  // The contents are 1 MiB of 'q', so any file found can be checked as either whole or absent.
  std::string contents(1 << 20, 'q');
  const SealedBackup backup = backup_of(contents, "h1");
  destinations_ = {destinations_[2]};
  const fs::path final_file = data_ / "backups" / "Quorva 2026-11-16 1200.quorva";
  for (int step = 0; step <= static_cast<int>(platform::DurableStep::Renamed); ++step) {
    SCOPED_TRACE(step);
    // Removes the folder and the state before each step, so every step starts with no backup and
    // nothing recorded.
    fs::remove_all(data_ / "backups");
    fs::remove(data_ / "backup-state.json");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child installs the hook and writes. _exit is reached only if no step killed it, and the
    // parent then fails on WIFSIGNALED.
    if (child == 0) {
      kill_durable_step = step;
      platform::set_durable_step_hook(kill_at_durable_step);
      (void)write_backups(data_, listed(), backup, kMondayNoon, true);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Any file under the final name must hold either nothing or the complete contents.
    const std::string found = read_file(final_file);
    EXPECT_TRUE(found.empty() || found == contents) << found.size();
    // The final name exists only when the kill came at Renamed, after the rename.
    EXPECT_EQ(fs::exists(final_file), step == static_cast<int>(platform::DurableStep::Renamed));

    // Whatever the child left, the parent's own forced run writes the file whole.
    EXPECT_EQ(write_backups(data_, listed(), backup, kMondayNoon, true).written.size(), 1u);
    EXPECT_EQ(read_file(final_file), contents);
  }
}

}  // namespace
}  // namespace quorva
