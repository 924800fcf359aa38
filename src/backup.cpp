#include "backup.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "app_state.hpp"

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

void backup_loop(AppHandle app) {
  for (;;) {
    std::this_thread::sleep_for(kRoundInterval);
    std::shared_ptr<AppState> state = app.state();
    if (!state) return;
    auto db = state->db.lock();
    run_backup_round(**db, state->data_dir);
  }
}

std::expected<void, std::string> start_backup_thread(AppHandle app) {
  try {
    std::thread(backup_loop, std::move(app)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("the backup thread couldn't start: ") + error.what());
  }
  return {};
}

}  // namespace quorva
