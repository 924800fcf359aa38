#pragma once
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/destinations.hpp"
#include "backup/sealed_file.hpp"

// Writing a sealed backup to its destinations, the schedule that decides when one is due, and pruning.
namespace quorva {

inline constexpr int kKeepDays = 30;

// What one run did, by destination root, in list order.
struct BackupRun {
  std::vector<std::string> written;
  std::vector<std::string> unchanged;
  std::vector<std::pair<std::string, std::string>> failed;  // root, message
};

// Whether a destination with this stored result is due at now: never tried, an unreadable time, an hour
// since the last attempt, five minutes since a failure, or a time later than now (a clock that was
// once ahead must not stop the backups).
bool is_due(const Last& last, std::time_t now);
// "Quorva 2026-03-14 0930.quorva" for the local time now.
std::string backup_file_name(std::time_t now);
// The time in a name of exactly that form, with the path, else nothing.
std::optional<std::pair<std::time_t, std::filesystem::path>> parse_backup_file_name(
    const std::filesystem::path& entry);
// Writes the export to each destination that is due (every one when forced) unless its last file still
// holds the same data, prunes the folders written, and records each result in backup-state.json. Runs
// one at a time in the process: the automatic thread and "Back up now" never write together.
BackupRun write_backups(const std::filesystem::path& data_dir, const std::vector<Destination>& destinations,
                        const SealedBackup& backup, std::time_t now, bool force);
// Records a failure that left nothing to write (the snapshot, the export or the seal) in each due
// destination, as a failed write is recorded: the owner sees it, and the retry comes five minutes later.
void record_backup_failure(const std::filesystem::path& data_dir,
                           const std::vector<Destination>& destinations, std::string_view error,
                           std::time_t now);
// Deletes the backup files of the folder older than 30 days at now, always keeping the newest.
void prune_backups(const std::filesystem::path& folder, std::time_t now);

}  // namespace quorva
