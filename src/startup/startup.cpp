#include "startup/startup.hpp"

#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "backup/backup.hpp"
#include "phone/server.hpp"

namespace quorva {
namespace {

// The window shows the centre's name once it is set up; any failure leaves "Quorva".
void title_after_centre(AppState& state, Window& window) {
  std::optional<CentreProfile> centre;
  {
    auto db = state.db.lock();
    auto loaded = load_centre(**db);
    if (loaded) centre = std::move(*loaded);
  }
  if (centre) window.set_title(centre->name);
}

// The start-up message goes to standard error and back to the shell, which shows it too.
std::unexpected<std::string> start_failure(std::string message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return std::unexpected(std::move(message));
}

}  // namespace

struct RunningWorkers::Threads {
  std::unique_ptr<PhoneServer> phone_server;
  std::jthread backup;
};

RunningWorkers::RunningWorkers() = default;
RunningWorkers::RunningWorkers(RunningWorkers&&) noexcept = default;
RunningWorkers& RunningWorkers::operator=(RunningWorkers&&) noexcept = default;

RunningWorkers::~RunningWorkers() {
  stop();
}

void RunningWorkers::stop() {
  if (!threads_) return;
  threads_->phone_server.reset();
  if (threads_->backup.joinable()) {
    threads_->backup.request_stop();
    threads_->backup.join();
  }
  threads_.reset();
}

std::expected<RunningWorkers, std::string> app_setup(AppHandle& app, Window* main_window, Workers workers,
                                                     const std::optional<std::filesystem::path>& data_dir) {
  auto state = AppState::open(app.platform(), data_dir);
  if (!state) return start_failure(std::string(kStartFailurePrefix) + state.error());
  // Under the data folder's lock, so no restore or backup of another copy is under way.
  remove_backup_leftovers((*state)->data_dir);
  if (main_window != nullptr) title_after_centre(**state, *main_window);
  app.manage(*state);
  RunningWorkers running;
  if (workers == Workers::Off) return running;
  running.threads_ = std::make_unique<RunningWorkers::Threads>();
  running.threads_->phone_server = start_phone_server(app);
  auto backup = start_backup_thread(app);
  if (!backup) return start_failure(backup.error());
  running.threads_->backup = std::move(*backup);
  return running;
}

void app_shutdown(AppHandle& app, RunningWorkers& workers) {
  app.begin_closing();
  workers.stop();
  app.manage(nullptr);
}

}  // namespace quorva
