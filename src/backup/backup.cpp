#include "backup/backup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "backup/destinations.hpp"
#include "backup/export.hpp"
#include "backup/restore_swap.hpp"
#include "backup/writer.hpp"
#include "base/clock.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

constexpr auto kRoundInterval = std::chrono::seconds(30);
constexpr std::string_view kNoMemoryToBackUp = "Not enough memory to make the backup.";

std::atomic<void (*)()> round_export_hook{nullptr};

// The round's sealed backup, or why it couldn't be made; nothing when there is nothing to write.
using RoundBackup = std::expected<std::optional<SealedBackup>, AppError>;

// The sealed backup when a destination is due, destinations then holding the list; nothing when none
// is due, the centre isn't set up (or can't be read) or no backup password is set. A snapshot of the
// database is taken under the lock and exported and sealed after it is released, so that commands
// hardly wait. The round queues behind waiting office commands, as a phone job does.
RoundBackup backup_when_due(AppState& state, platform::Platform& platform, std::time_t now,
                            std::vector<Destination>& destinations) {
  std::unique_lock exporting(export_snapshot_mutex());
  std::optional<ExportSnapshot> snapshot;
  {
    auto db = state.db.lock(Lane::Background);
    auto centre = load_centre(**db);
    if (!centre || !*centre) return std::nullopt;
    destinations = backup_destinations(platform, state.data_dir, (*centre)->name);
    if (std::none_of(destinations.begin(), destinations.end(),
                     [now](const Destination& d) { return is_due(d.last, now); }))
      return std::nullopt;
    auto taken = snapshot_of_live(platform, state.data_dir);
    if (!taken) return std::unexpected(taken.error());
    snapshot.emplace(std::move(*taken));
  }
  if (auto hook = round_export_hook.load()) hook();
  auto exported = snapshot->export_image(now);
  snapshot.reset();
  exporting.unlock();
  if (!exported) return std::unexpected(exported.error());
  if (!*exported) return std::nullopt;
  auto sealed = seal_export(**exported, platform);
  if (!sealed) return std::unexpected(sealed.error());
  return std::optional<SealedBackup>(std::move(*sealed));
}

// A throw while the backup is made (an image too large for the memory left) is its failure.
RoundBackup catching_throws(const auto& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return std::unexpected(AppError::failed(std::string(kNoMemoryToBackUp)));
  } catch (const std::exception& error) {
    return std::unexpected(AppError::failed(error.what()));
  }
}

void backup_round(AppState& state, platform::Platform& platform) {
  const std::time_t now = now_seconds();
  std::vector<Destination> destinations;
  auto backup = catching_throws([&] { return backup_when_due(state, platform, now, destinations); });
  if (!backup) {
    record_backup_failure(state.data_dir, destinations, backup.error().text(), now);
    return;
  }
  if (*backup) (void)write_backups(state.data_dir, destinations, **backup, now, false);
}

}  // namespace

void run_backup_round(AppState& state, platform::Platform& platform) {
  try {
    backup_round(state, platform);
  } catch (...) {
    // Dropped as a failed export is: the thread must live on, and the next round tries again.
  }
}

void set_round_export_hook(void (*hook)()) {
  round_export_hook.store(hook);
}

void backup_loop(std::stop_token stop, AppHandle app) {
  std::mutex mutex;
  std::condition_variable_any wake;
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, kRoundInterval, [] { return false; });
    }
    if (stop.stop_requested()) return;
    std::shared_ptr<AppState> state = app.state();
    if (!state) return;
    run_backup_round(*state, app.platform());
  }
}

std::expected<std::jthread, std::string> start_backup_thread(AppHandle app) {
  try {
    return std::jthread(backup_loop, std::move(app));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("the backup thread couldn't start: ") + error.what());
  }
}

void remove_backup_leftovers(const fs::path& data_dir) {
  remove_restoring_leftovers(restoring_path(data_dir / kDatabaseFile));
  remove_second_names_of(data_dir / kDatabaseFile);
  std::error_code ignored;
  fs::remove(json_temp_path(data_dir / kBackupStateFile), ignored);
}

}  // namespace quorva
