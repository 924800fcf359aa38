#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorva {
struct AppState;
namespace platform {
class Platform;
}

// The shell's fixed configuration.
inline constexpr std::string_view kAppVersion = QUORVA_VERSION;
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kDefaultTitle = "Quorva";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 1000;
inline constexpr int kWindowMinHeight = 640;
inline constexpr std::string_view kOfficeCsp =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
inline constexpr std::string_view kStartFailurePrefix = "Quorva can't open its database: ";

// The window the office interface runs in, as the core sees it.
class Window {
 public:
  virtual ~Window() = default;
  virtual void set_title(const std::string& title) = 0;
};

// The application handle: the shell's store of the one AppState, shared by the shell, every command
// and both workers. Copies share the store.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<platform::Platform> platform);
  // The state once set-up has handed it over, else nothing.
  std::shared_ptr<AppState> state() const;
  void manage(std::shared_ptr<AppState> state);
  platform::Platform& platform() const;

 private:
  struct Store;
  std::shared_ptr<Store> store_;
};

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
// message to standard error and returns its text.
// data_dir replaces the data folder under the application-data folder (the test bridge's).
[[nodiscard]] std::expected<RunningWorkers, std::string> app_setup(
    AppHandle& app, Window* main_window, Workers workers = Workers::Start,
    const std::optional<std::filesystem::path>& data_dir = std::nullopt);

// The end of a run: stops the workers, then lets go of the state, which closes the database (its log
// folded into the file) and then releases the data folder's lock.
void app_shutdown(AppHandle& app, RunningWorkers& workers);

}  // namespace quorva
