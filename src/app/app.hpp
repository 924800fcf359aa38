// app: the shared application state, the office session with its roles and PINs, and the centre's profile.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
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
  // Set once the program is closing, from any thread: work that waits on another process (a workbook
  // reader) watches it and ends at once.
  std::stop_token closing() const;
  void begin_closing();

 private:
  struct Store;
  std::shared_ptr<Store> store_;
};

}  // namespace quorva
