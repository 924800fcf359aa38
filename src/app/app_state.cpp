/*
 * Opens the program's data. The folder comes from the platform's data root or is given, and is
 * made readable by its owner alone. An exclusive lock is then taken on a file inside it, and only
 * after that are the database key loaded or made and the database opened, so no two copies create
 * or key the database at once. AppState holds the folder, the connection and the lock, and its
 * destructor closes the database before the lock goes.
 */
#include "app/app_state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"
#include "store/key_file.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> data_dir_path(platform::Platform& platform) {
  auto root = platform.app_data_root();
  if (!root) return std::unexpected(root.error());
  // The folder is kAppIdentifier below the platform's data root, which may itself fail to be
  // found.
  return *root / kAppIdentifier;
}

std::expected<fs::path, std::string> make_data_dir(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  // Errors carry the system's message followed by the folder's path, the text the start-up message
  // shows.
  if (error) return std::unexpected(error.message() + ": " + dir.string());
  // The folder holds the centre's database and its key: nobody but this user reads it.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return std::unexpected(error.message() + ": " + dir.string());
  return dir;
}

}  // namespace

std::expected<InstanceLock, std::string> InstanceLock::acquire(const fs::path& data_dir) {
  fs::path path = data_dir / kLockFile;
  // The lock file is made on the first run with mode 0600. O_CLOEXEC keeps any program this one
  // starts from inheriting the descriptor and holding the lock on after this one ends.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)) + ": " + path.string());
  // LOCK_NB fails at once rather than waiting when another copy holds the lock; that case alone
  // becomes kAlreadyRunning, and other errors name the file.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unexpected(std::string(kAlreadyRunning));
    return std::unexpected(std::string(std::strerror(error)) + ": " + path.string());
  }
  return InstanceLock(fd);
}

// The moved-from lock is left with -1, so only one destructor closes the descriptor.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

AppState::AppState(fs::path dir, std::unique_ptr<db::Db> connection, InstanceLock lock)
    : data_dir(std::move(dir)), db(std::move(connection)), instance_lock_(std::move(lock)) {}

AppState::~AppState() {
  // Members go in reverse order, which would free the lock first: another copy could then open the
  // database while this one still folds its log into the file.
  db.lock()->reset();
}

std::expected<std::shared_ptr<AppState>, std::string> AppState::open(
    platform::Platform& platform, const std::optional<fs::path>& data_dir) {
  // A given data folder is used as it stands instead of the platform's.
  auto path = data_dir ? std::expected<fs::path, std::string>(*data_dir) : data_dir_path(platform);
  if (!path) return std::unexpected(path.error());
  auto dir = make_data_dir(*path);
  if (!dir) return std::unexpected(dir.error());
  auto lock = InstanceLock::acquire(*dir);
  if (!lock) return std::unexpected(lock.error());
  auto key = load_db_key(platform, *dir / kKeyFile);
  if (!key) return std::unexpected(key.error());
  auto connection = db::Db::open(*dir / kDatabaseFile, *key);
  if (!connection) return std::unexpected(connection.error().text());
  return std::make_shared<AppState>(*dir, std::move(*connection), std::move(*lock));
}

}  // namespace quorva
