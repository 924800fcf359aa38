#pragma once
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "store/db.hpp"

// Putting a restored database file in the place of the live one. At every moment the live file's name
// holds a whole database, the old or the new: the old one is set aside by a second name (a hard link)
// and the new one renamed over it, each move made durable before the next.
namespace quorva {

// The steps of the swap, in order; PutBack (the old file back under the live name) only after Open failed.
enum class SwapStep {
  PreOpen,
  FoldRestored,
  Checkpoint,
  Close,
  SetAside,
  SyncAside,
  PutInPlace,
  Open,
  PutBack
};

// Called before each step; an error makes that step fail with its text. For tests only: a forked child
// that kills itself at one step, or a step that fails.
using SwapHook = std::expected<void, std::string> (*)(SwapStep);
void set_swap_hook(SwapHook hook);

// "quorva.db.restoring" beside the live file.
std::filesystem::path restoring_path(const std::filesystem::path& db_path);
// "quorva-before-restore-{stamp}.db" beside the live file for the local time now; when an earlier
// restore in the same second took that name, the first free one of "...-{stamp}-2.db", "-3", ...
std::filesystem::path set_aside_path(const std::filesystem::path& db_path, std::time_t now);
// Removes the set-aside names that are still the live file itself (second hard links of it), as a restore
// killed between setting the old file aside and putting the new one in place leaves them: they would
// change with the live data rather than keep the old. Nothing is removed when either name is a symbolic
// link. Failures are ignored.
void remove_second_names_of(const std::filesystem::path& db_path);
// Removes a restoring file left by an earlier attempt, with its journal and log; failures are ignored.
void remove_restoring_leftovers(const std::filesystem::path& restoring);

// Writes into the restored file, opened and migrated, before it is swapped in; given the set-aside path.
using BeforeSwap =
    std::function<std::expected<void, AppError>(db::Db& restored, const std::filesystem::path& kept)>;

// Swaps the finished restoring file (encrypted with key) in for the live database whose connection is
// live, under the caller's database lock, and gives the set-aside path. The restoring file is opened
// (and migrated) first and before_swap writes into it, then its log is folded into the file, so what it
// writes goes live with the data or not at all; the live connection is folded into its file and closed
// cleanly before anything moves.
// On a failure the old database is open again in live. When it can't be, or when the restored data that
// failed to open could not make way for it again, live is an empty memory database until the program
// starts again, and the failure says which data that start opens and what to do first.
[[nodiscard]] std::expected<std::filesystem::path, AppError> swap_in_restored(
    std::unique_ptr<db::Db>& live, const std::filesystem::path& db_path,
    const std::filesystem::path& restoring, const Secret32& key, std::time_t now,
    const BeforeSwap& before_swap);

// True when live is the empty memory database a failed swap left in place of the data.
[[nodiscard]] bool holds_no_data(db::Db& live);

}  // namespace quorva
