// startup: the program's start and end; above the subsystems, since it starts the phone server and backups.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace quorva {

enum class Workers { Start, Off };

// The phone server and the backup thread of one run. Stopping (or destroying) it stops the server and
// wakes the backup thread, and waits for both to end; neither uses the state after that.
class RunningWorkers {
 public:
  RunningWorkers();
  RunningWorkers(RunningWorkers&&) noexcept;
  RunningWorkers& operator=(RunningWorkers&&) noexcept;
  ~RunningWorkers();

  // Stops both and waits for them; does nothing once they are stopped.
  void stop();

 private:
  friend std::expected<RunningWorkers, std::string> app_setup(AppHandle&, Window*, Workers,
                                                              const std::optional<std::filesystem::path>&);
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

// The shell's set-up step: opens the state, titles the window after the centre, hands the state to
// the store and starts the phone server and the backup thread. On failure writes the start-up
// message to standard error and returns the same text.
// data_dir replaces the data folder under the application-data folder (the test bridge's).
[[nodiscard]] std::expected<RunningWorkers, std::string> app_setup(
    AppHandle& app, Window* main_window, Workers workers = Workers::Start,
    const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// The end of a run: tells work that waits to end, stops the workers, then lets go of the state, which
// closes the database (its log folded into the file) and then releases the data folder's lock.
void app_shutdown(AppHandle& app, RunningWorkers& workers);

}  // namespace quorva
