#include "backup/restore_swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/clock.hpp"
#include "base/errors.hpp"
#include "platform/durable_file.hpp"
#include "store/data_vfs.hpp"
#include "store/file_claim.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

std::atomic<SwapHook> swap_hook{nullptr};

std::expected<void, std::string> reached(SwapStep step) {
  if (auto hook = swap_hook.load()) return hook(step);
  return {};
}

fs::path beside(const fs::path& path, std::string_view ending) {
  return fs::path(path.native() + std::string(ending));
}

AppError set_aside_failed(const std::string& error) {
  return AppError::failed("Couldn't set the current data aside: " + error);
}

AppError put_in_place_failed(const std::string& error) {
  return AppError::failed("Couldn't put the restored data in place: " + error);
}

// The log folded wholly into the file and emptied: the checkpoint answers busy = 1 when it could not.
std::expected<void, std::string> fold_log(db::Db& db) {
  auto q = db.query("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!q) return std::unexpected(q.error().text());
  auto row = q->next();
  if (!row) return std::unexpected(row.error().text());
  if (!*row || q->int64(0) != 0) return std::unexpected(std::string("the database is busy"));
  return {};
}

std::expected<void, std::string> step(SwapStep at, const auto& work) {
  if (auto injected = reached(at); !injected) return injected;
  return work();
}

std::expected<void, std::string> os_step(int rc) {
  if (rc != 0) return std::unexpected(os_text(errno));
  return {};
}

// A second name of the live file would change with it rather than keep the old data.
void drop_second_name(const fs::path& kept, const fs::path& folder) {
  ::unlink(kept.c_str());
  (void)platform::sync_folder(folder);
}

// What to do before the next start, by why the data that start opens could not be opened now.
constexpr std::pair<DiskFault, std::string_view> kFixesBeforeRestart[] = {
    {DiskFault::ReadOnly, "make the data folder writable again"},
    {DiskFault::Full, "free some space on the data folder's disk"},
    {DiskFault::Failing, "have the data folder's disk checked, as it is failing"},
};
constexpr std::string_view kFixOfUnknownCause =
    "make the data folder writable again, or free some space on its disk";

// Ends each message of a swap that left no database open: nothing works until the program starts again.
std::string restart_advice(const DbError& open_error) {
  std::string_view fix = kFixOfUnknownCause;
  for (const auto& [fault, fits] : kFixesBeforeRestart)
    if (open_error.disk_fault() == fault) fix = fits;
  return " Quorva can't work with any data until it starts again: " + std::string(fix) +
         ", then restart Quorva.";
}
constexpr std::string_view kOldDataNext =
    " Nothing was restored: when Quorva starts again it will open your data as it was before the restore.";

// Keeps the file at path this process's though none of its connections has it open; nothing for a file
// that isn't there. A failing disk is named with the file, as it is at the engine's own opens.
std::expected<std::optional<db::FileClaim>, std::string> keep_claimed(const fs::path& path) {
  auto claim = db::FileClaim::of_path(path);
  if (claim) return std::move(*claim);
  if (claim.error() == ENOENT) return std::nullopt;
  if (claim.error() == EWOULDBLOCK) return std::unexpected(std::string(kAlreadyRunning));
  const db::FileFault opening{.err = claim.error(), .path = path.string(), .reading = true, .opening = true};
  if (auto disk = db::disk_error(opening)) return std::unexpected(disk->text());
  return std::unexpected(os_text(claim.error()));
}

// The empty memory database that stands in for the live one until the program starts again.
void stand_in(std::unique_ptr<db::Db>& live) {
  if (auto empty = db::Db::open_unkeyed(":memory:", nullptr)) live = std::move(*empty);
}

// The old database open again after a failed swap, and the failure as it was; when even that open fails,
// the stand-in, and a failure that says the next start opens the old data. It begins with what_failed
// where the failure's own message would read badly at the head of a longer one.
AppError reopen_old(std::unique_ptr<db::Db>& live, const fs::path& db_path, const Secret32& key,
                    const AppError& failure, std::string_view what_failed = {}) {
  auto old = db::Db::open(db_path, key);
  if (old) {
    live = std::move(*old);
    return failure;
  }
  stand_in(live);
  const std::string first = what_failed.empty() ? failure.message() : std::string(what_failed);
  return AppError::failed(first + ". Quorva couldn't open its data again either (" + old.error().text() +
                          ")." + std::string(kOldDataNext) + restart_advice(old.error()));
}

// After the restored file failed to open under the live name: the old file goes back there and opens
// again. When it can't go back, the live name keeps the restored data, which the next start opens; that
// file has just failed to open, so until then nothing is.
AppError put_back_old(std::unique_ptr<db::Db>& live, const fs::path& db_path, const fs::path& kept,
                      const Secret32& key, bool had_old, const DbError& open_error) {
  std::string message = "The restored data couldn't be opened (" + open_error.text() + ")";
  if (had_old) {
    auto put_back = step(SwapStep::PutBack, [&] { return os_step(::rename(kept.c_str(), db_path.c_str())); });
    if (put_back) {
      (void)platform::sync_folder(db_path.parent_path());
      return reopen_old(live, db_path, key, AppError::from(open_error), message);
    }
    message += ", and your data from before the restore couldn't be put back (" + put_back.error() + ")";
  }
  message += ". When Quorva starts again it will open the restored data";
  if (had_old)
    message +=
        "; your data from before the restore is kept in the data folder as " + kept.filename().string();
  stand_in(live);
  return AppError::failed(message + "." + restart_advice(open_error));
}

// Opens the restored file before anything moves, so that a file the program can't open or migrate is
// refused while the old database is still live; the checked fold and the clean close leave it whole
// without its log.
std::expected<void, AppError> open_ahead(const fs::path& restoring, const Secret32& key, const fs::path& kept,
                                         const BeforeSwap& before_swap) {
  auto injected = reached(SwapStep::PreOpen);
  if (!injected) return std::unexpected(AppError::failed(injected.error()));
  auto opened = db::Db::open(restoring, key);
  if (!opened) return std::unexpected(AppError::from(opened.error()));
  if (before_swap)
    if (auto written = before_swap(**opened, kept); !written) return written;
  // The close folds the log in too but says nothing when that fails; the log then goes with the
  // restoring file's leftovers, and what before_swap wrote with it.
  if (auto folded = step(SwapStep::FoldRestored, [&] { return fold_log(**opened); }); !folded)
    return std::unexpected(put_in_place_failed(folded.error()));
  if (auto closed = (*opened)->close(); !closed) return std::unexpected(AppError::from(closed.error()));
  return {};
}

}  // namespace

void set_swap_hook(SwapHook hook) {
  swap_hook.store(hook);
}

fs::path restoring_path(const fs::path& db_path) {
  return fs::path(db_path).replace_extension("db.restoring");
}

fs::path set_aside_path(const fs::path& db_path, std::time_t now) {
  const std::string stamped = "quorva-before-restore-" + local_text(now, "%Y%m%d-%H%M%S");
  fs::path path = db_path.parent_path() / (stamped + ".db");
  std::error_code ec;
  for (int n = 2; fs::exists(path, ec); ++n)
    path = db_path.parent_path() / (stamped + "-" + std::to_string(n) + ".db");
  return path;
}

// Links are never followed: a live name pointing at a set-aside file (someone going back to the data from
// before a restore) would lose the very file the program has open, and a user's own link is theirs.
void remove_second_names_of(const fs::path& db_path) {
  struct stat live {};
  if (::lstat(db_path.c_str(), &live) != 0 || !S_ISREG(live.st_mode)) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(db_path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("quorva-before-restore-") || !name.ends_with(".db")) continue;
    struct stat aside {};
    if (::lstat(entry.path().c_str(), &aside) == 0 && S_ISREG(aside.st_mode) && aside.st_dev == live.st_dev &&
        aside.st_ino == live.st_ino)
      ::unlink(entry.path().c_str());
  }
}

void remove_restoring_leftovers(const fs::path& restoring) {
  std::error_code ignored;
  // A log left beside a new file of the same name would be played into it.
  for (std::string_view ending : {"-wal", "-shm", "-journal", ""})
    fs::remove(beside(restoring, ending), ignored);
}

std::expected<fs::path, AppError> swap_in_restored(std::unique_ptr<db::Db>& live, const fs::path& db_path,
                                                   const fs::path& restoring, const Secret32& key,
                                                   std::time_t now, const BeforeSwap& before_swap) {
  const fs::path kept = set_aside_path(db_path, now);
  // Both files stay this process's from before either closes until the swap is over: in between, another
  // copy of the program (the data folder's lock file gone) could open one of them, and write its log
  // under the live name.
  auto live_claim = keep_claimed(db_path);
  if (!live_claim) return std::unexpected(set_aside_failed(live_claim.error()));
  auto restored_claim = keep_claimed(restoring);
  if (!restored_claim) return std::unexpected(put_in_place_failed(restored_claim.error()));
  if (auto ahead = open_ahead(restoring, key, kept, before_swap); !ahead)
    return std::unexpected(ahead.error());
  const fs::path folder = db_path.parent_path();

  if (auto folded = step(SwapStep::Checkpoint, [&] { return fold_log(*live); }); !folded)
    return std::unexpected(set_aside_failed(folded.error()));
  auto closed = step(SwapStep::Close, [&]() -> std::expected<void, std::string> {
    if (auto r = live->close(); !r) return std::unexpected(r.error().text());
    return {};
  });
  if (!closed) return std::unexpected(set_aside_failed(closed.error()));
  // Only now, after a checkpoint that emptied it and a clean close, is the log safe to remove.
  std::error_code ignored;
  fs::remove(beside(db_path, "-wal"), ignored);
  fs::remove(beside(db_path, "-shm"), ignored);

  std::error_code ec;
  const bool had_old = fs::exists(db_path, ec);
  if (had_old) {
    // A second name for the old file, never over an existing one; the live name stays in place.
    auto linked = step(SwapStep::SetAside, [&] { return os_step(::link(db_path.c_str(), kept.c_str())); });
    auto aside = linked ? step(SwapStep::SyncAside, [&] { return platform::sync_folder(folder); }) : linked;
    if (!aside) {
      if (linked) drop_second_name(kept, folder);
      return std::unexpected(reopen_old(live, db_path, key, set_aside_failed(aside.error())));
    }
  }
  auto placed =
      step(SwapStep::PutInPlace, [&] { return os_step(::rename(restoring.c_str(), db_path.c_str())); });
  if (!placed) {
    if (had_old) drop_second_name(kept, folder);
    return std::unexpected(reopen_old(live, db_path, key, put_in_place_failed(placed.error())));
  }
  (void)platform::sync_folder(folder);

  std::expected<std::unique_ptr<db::Db>, DbError> opened = std::unexpected(DbError::sql(""));
  auto injected = reached(SwapStep::Open);
  opened = injected ? db::Db::open(db_path, key) : std::unexpected(DbError::sql(injected.error()));
  if (!opened) return std::unexpected(put_back_old(live, db_path, kept, key, had_old, opened.error()));
  live = std::move(*opened);
  return kept;
}

bool holds_no_data(db::Db& live) {
  auto tables = live.one_int("SELECT count(*) FROM sqlite_master");
  return tables && tables->value_or(0) == 0;
}

}  // namespace quorva
