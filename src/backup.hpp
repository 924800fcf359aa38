#pragma once
#include <expected>
#include <string>

#include "app.hpp"

// Automatic backups, written by a thread of their own while the program is open.
namespace quorva {

// Starts backup_loop on a detached thread; fails when the thread can't be made.
[[nodiscard]] std::expected<void, std::string> start_backup_thread(AppHandle app);
// Every 30 s: looks up the state (ends when there is none) and runs one backup round under the
// database mutex.
void backup_loop(AppHandle app);

}  // namespace quorva
