#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/roles.hpp"
#include "base/locked.hpp"
#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// The folder below the application-data folder that holds the program's files.
inline constexpr std::string_view kAppIdentifier = "app.quorva.office";
inline constexpr std::string_view kDatabaseFile = "quorva.db";
inline constexpr std::string_view kKeyFile = "db.key";
inline constexpr std::string_view kLockFile = "quorva.lock";

// An exclusive lock on the data folder, held for the program's life so that two copies of the
// program never create or key the database at once.
class InstanceLock {
 public:
  [[nodiscard]] static std::expected<InstanceLock, std::string> acquire(
      const std::filesystem::path& data_dir);
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The state every office command, phone request and the backup thread share.
// Lock order: db first, then user (and the process-wide signed-in record of audit.hpp); restart_needed
// last.
struct AppState {
  std::filesystem::path data_dir;
  Locked<std::unique_ptr<db::Db>> db;
  Locked<std::optional<OfficeUser>> user;
  // Set once a restore has left no data open: what every office command answers until the program
  // starts again.
  Locked<std::optional<std::string>> restart_needed;

  // Finds and creates the data folder (or uses data_dir when given), takes its lock, loads or makes
  // db.key and opens quorva.db. The error is the text that the start-up message shows.
  [[nodiscard]] static std::expected<std::shared_ptr<AppState>, std::string> open(
      platform::Platform& platform, const std::optional<std::filesystem::path>& data_dir = std::nullopt);

  AppState(std::filesystem::path dir, std::unique_ptr<db::Db> connection, InstanceLock lock);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Closes the database before the lock on the data folder goes.
  ~AppState();

 private:
  InstanceLock instance_lock_;
};

}  // namespace quorva
