// backup: sealed backups of the database, written on a schedule, and restoring them.
#pragma once
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include "app/app.hpp"

// Automatic backups, written by a thread of their own while the program is open.
namespace quorva {

struct AppState;
namespace platform {
class Platform;
}

// Starts backup_loop on a thread of its own, which ends when asked to stop (at the latest when the
// thread object is destroyed); fails when the thread can't be made.
[[nodiscard]] std::expected<std::jthread, std::string> start_backup_thread(AppHandle app);
// Every 30 s: looks up the state (ends when there is none) and runs a backup round. A stop request ends
// the wait at once.
void backup_loop(std::stop_token stop, AppHandle app);
// One look at the destinations: when one is due, takes a snapshot of the database under its mutex,
// then exports and seals it and writes the backup to the due destinations after releasing it, while the
// office goes on working. A failure to make the backup is recorded in each due destination; nothing
// thrown leaves the round.
void run_backup_round(AppState& state, platform::Platform& platform);
// Called before each export of a backup round; for tests only: one that throws, as an export that runs
// out of memory does.
void set_round_export_hook(void (*hook)());

// Removes what a restore or a write of backup-state.json cut off left in the data folder (the
// restoring file, a set-aside name that is still the live file, and the state's temporary file), and
// nothing else; for the start, under the folder's lock.
void remove_backup_leftovers(const std::filesystem::path& data_dir);

}  // namespace quorva
