#include "backup/restore_swap.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/clock.hpp"
#include "base/errors.hpp"
#include "platform/durable_file.hpp"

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

// The old database open again after a failed swap; an empty memory database when even that fails.
void reopen(std::unique_ptr<db::Db>& live, const fs::path& db_path, const Secret32& key) {
  if (auto old = db::Db::open(db_path, key)) {
    live = std::move(*old);
    return;
  }
  if (auto empty = db::Db::open_unkeyed(":memory:", nullptr)) live = std::move(*empty);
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
      reopen(live, db_path, key);
      return std::unexpected(set_aside_failed(aside.error()));
    }
  }
  auto placed =
      step(SwapStep::PutInPlace, [&] { return os_step(::rename(restoring.c_str(), db_path.c_str())); });
  if (!placed) {
    if (had_old) drop_second_name(kept, folder);
    reopen(live, db_path, key);
    return std::unexpected(put_in_place_failed(placed.error()));
  }
  (void)platform::sync_folder(folder);

  std::expected<std::unique_ptr<db::Db>, DbError> opened = std::unexpected(DbError::sql(""));
  auto injected = reached(SwapStep::Open);
  opened = injected ? db::Db::open(db_path, key) : std::unexpected(DbError::sql(injected.error()));
  if (!opened) {
    if (had_old && ::rename(kept.c_str(), db_path.c_str()) == 0) (void)platform::sync_folder(folder);
    reopen(live, db_path, key);
    return std::unexpected(AppError::from(opened.error()));
  }
  live = std::move(*opened);
  return kept;
}

}  // namespace quorva
