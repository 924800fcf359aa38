#include "backup/backup.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"

namespace quorva {
namespace {

constexpr auto kRoundInterval = std::chrono::seconds(30);

// FIXME: sealed backups are not written yet; until a backup password can be set no destination is
// ever due, which is what a round without a password does.
void run_backup_round(db::Db& db, const std::filesystem::path& data_dir) {
  (void)db;
  (void)data_dir;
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
    auto db = state->db.lock();
    run_backup_round(**db, state->data_dir);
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
