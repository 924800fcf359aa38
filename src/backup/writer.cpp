/*
 * Writes one sealed export to every due destination and keeps backup-state.json in step.
 * write_backups and record_backup_failure both go through attempt_each, which holds a process-wide
 * mutex, loads the saved state, hands each due destination's entry to an attempt, and saves once
 * at the end. An attempt does one of three things: notes that the last file still holds the same
 * data, writes a new file durably through a .part name and prunes that folder, or records the
 * failure while keeping the last good file's hash and path.
 */
#include "backup/writer.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "backup/export.hpp"
#include "base/clock.hpp"
#include "platform/durable_file.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

constexpr double kHourSeconds = 3600;
constexpr double kRetrySeconds = 300;
// 30 days × 86,400 seconds = 2,592,000 seconds.
constexpr double kKeepSeconds = kKeepDays * 86400.0;
constexpr std::string_view kNameStart = "Quorva ";
constexpr std::string_view kNameEnd = ".quorva";
// Minute resolution, so every run within one minute gets the same name; write_backups takes the
// name once for all destinations.
constexpr const char* kNameTimeFormat = "%Y-%m-%d %H%M";
constexpr std::string_view kPartEnding = ".part";

std::mutex& writer_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The last file still there, whole, with the same data as this export.
bool still_holds(const Last& last, const SealedBackup& backup) {
  // Only the hash, the file's kind and its byte count are checked; the file on disk is not read
  // back.
  if (last.hash != backup.hash || !last.file) return false;
  std::error_code ec;
  const fs::path file(*last.file);
  return fs::is_regular_file(file, ec) && fs::file_size(file, ec) == backup.contents.size() && !ec;
}

std::expected<fs::path, std::string> write_one(const fs::path& folder, const std::string& name,
                                               const SealedBackup& backup) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path path = folder / name;
  // The bytes go first to the name plus .part, with the final name given alongside, through
  // write_file_durably.
  auto written =
      platform::write_file_durably(path, fs::path(path.string() + std::string(kPartEnding)), backup.contents);
  if (!written) return std::unexpected(written.error());
  return path;
}

// The last good file's hash and path stay: it is still there to restore from.
void mark_failed(Last& entry, const std::string& at_text, std::string_view error) {
  entry.at = at_text;
  entry.error = std::string(error);
}

// Under the writer lock: attempt changes the stored result of each destination that is due (every one
// when forced), and the results are saved once after the last.
void attempt_each(const fs::path& data_dir, const std::vector<Destination>& destinations, std::time_t now,
                  bool force, const auto& attempt) {
  // Whether a destination is due comes from destination.last, while the changes go to the state
  // loaded here. Nothing is saved when no destination was due, and the save's result is ignored.
  std::lock_guard one_writer(writer_mutex());
  BackupState state = load_backup_state(data_dir);
  const std::string at_text = local_text(now, kMomentFormat);
  bool attempted = false;
  for (const Destination& destination : destinations) {
    if (!force && !is_due(destination.last, now)) continue;
    attempt(destination, state[destination.folder], at_text);
    attempted = true;
  }
  if (attempted) (void)save_backup_state(data_dir, state);
}

}  // namespace

// Example: 1,200 seconds since the last attempt is due after a failure, since 1,200 ≥ 300, but not
// after a success. A gap of 3,600 seconds or more, or a negative gap, is due either way.
bool is_due(const Last& last, std::time_t now) {
  if (!last.at) return true;
  auto at = read_local_text(*last.at, kMomentFormat);
  if (!at) return true;
  const double since = std::difftime(now, *at);
  if (since < 0 || since >= kHourSeconds) return true;
  if (!last.error) return false;
  return since >= kRetrySeconds;
}

std::string backup_file_name(std::time_t now) {
  return std::string(kNameStart) + local_text(now, kNameTimeFormat) + std::string(kNameEnd);
}

std::optional<std::pair<std::time_t, fs::path>> parse_backup_file_name(const fs::path& entry) {
  const std::string name = entry.filename().string();
  // The length check comes before substr so the middle's length can't wrap. "Quorva .quorva"
  // leaves an empty middle, and only a middle that read_local_text accepts is kept.
  if (name.size() < kNameStart.size() + kNameEnd.size() || !name.starts_with(kNameStart) ||
      !name.ends_with(kNameEnd))
    return std::nullopt;
  const std::string middle =
      name.substr(kNameStart.size(), name.size() - kNameStart.size() - kNameEnd.size());
  auto at = read_local_text(middle, kNameTimeFormat);
  if (!at) return std::nullopt;
  return std::make_pair(*at, entry);
}

void prune_backups(const fs::path& folder, std::time_t now) {
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return;
  std::vector<std::pair<std::time_t, fs::path>> files;
  // A listing error stops the listing, but the files already seen are still pruned. Names that
  // don't parse are left alone.
  for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(ec)) {
    if (ec) break;
    if (auto parsed = parse_backup_file_name(it->path())) files.push_back(std::move(*parsed));
  }
  if (files.empty()) return;
  // Sorted oldest first by time, then path, so pop_back drops the newest. Of the rest, only files
  // more than 30 days before now are removed, and a failed remove is ignored.
  std::sort(files.begin(), files.end());
  files.pop_back();  // the newest stays, however old
  for (const auto& [at, path] : files)
    if (std::difftime(now, at) > kKeepSeconds) fs::remove(path, ec);
}

BackupRun write_backups(const fs::path& data_dir, const std::vector<Destination>& destinations,
                        const SealedBackup& backup, std::time_t now, bool force) {
  const std::string name = backup_file_name(now);
  BackupRun run;
  attempt_each(data_dir, destinations, now, force,
               [&](const Destination& destination, Last& entry, const std::string& at_text) {
                 // The same data is already on disk: this counts as a success without writing, and
                 // any earlier error is cleared.
                 if (still_holds(entry, backup)) {
                   entry.at = at_text;
                   entry.error.reset();
                   run.unchanged.push_back(destination.root);
                   return;
                 }
                 auto written = write_one(destination.folder_path, name, backup);
                 if (!written) {
                   mark_failed(entry, at_text, written.error());
                   run.failed.emplace_back(destination.root, written.error());
                   return;
                 }
                 // The new entry replaces time, hash and path and clears the error. Only folders
                 // just written are pruned.
                 entry = Last{at_text, backup.hash, path_text(*written), std::nullopt};
                 prune_backups(destination.folder_path, now);
                 run.written.push_back(destination.root);
               });
  return run;
}

void record_backup_failure(const fs::path& data_dir, const std::vector<Destination>& destinations,
                           std::string_view error, std::time_t now) {
  // Not forced, so only due destinations record the failure; the others keep their last result.
  attempt_each(data_dir, destinations, now, false,
               [error](const Destination&, Last& entry, const std::string& at_text) {
                 mark_failed(entry, at_text, error);
               });
}

}  // namespace quorva
