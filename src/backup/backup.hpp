// backup: sealed backups of the database, written on a schedule, and restoring them.
#pragma once
#include <expected>
#include <stop_token>
#include <string>
#include <thread>

#include "app/app.hpp"

// Automatic backups, written by a thread of their own while the program is open.
namespace quorva {

// Starts backup_loop on a thread of its own, which ends when asked to stop (at the latest when the
// thread object is destroyed); fails when the thread can't be made.
[[nodiscard]] std::expected<std::jthread, std::string> start_backup_thread(AppHandle app);
// Every 30 s: looks up the state (ends when there is none) and, when a destination is due, exports the
// database under its mutex and writes the backup to the due destinations after releasing it. A stop
// request ends the wait at once.
void backup_loop(std::stop_token stop, AppHandle app);

}  // namespace quorva
