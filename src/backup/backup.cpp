#include "backup/backup.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "backup/destinations.hpp"
#include "backup/export.hpp"
#include "backup/writer.hpp"
#include "base/clock.hpp"

namespace quorva {
namespace {

constexpr auto kRoundInterval = std::chrono::seconds(30);

// One look at the destinations: when one is due, a snapshot of the database is taken under the lock
// and exported, sealed and written after it is released, so that commands hardly wait. Every failure
// waits for the next round. The round queues behind waiting office commands, as a phone job does.
void run_backup_round(AppState& state, platform::Platform& platform) {
  const std::time_t now = now_seconds();
  std::vector<Destination> destinations;
  std::unique_lock exporting(export_snapshot_mutex());
  std::optional<ExportSnapshot> snapshot;
  {
    auto db = state.db.lock(Lane::Background);
    auto centre = load_centre(**db);
    if (!centre || !*centre) return;
    destinations = backup_destinations(platform, state.data_dir, (*centre)->name);
    if (std::none_of(destinations.begin(), destinations.end(),
                     [now](const Destination& d) { return is_due(d.last, now); }))
      return;
    auto taken = snapshot_of_live(platform, state.data_dir);
    if (!taken) return;
    snapshot.emplace(std::move(*taken));
  }
  auto exported = snapshot->export_image(now);
  snapshot.reset();
  exporting.unlock();
  if (!exported || !*exported) return;
  auto sealed = seal_export(**exported, platform);
  exported->reset();
  if (!sealed) return;
  (void)write_backups(state.data_dir, destinations, *sealed, now, false);
}

}  // namespace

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

}  // namespace quorva
