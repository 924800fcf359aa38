#include "store/key_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace quorva {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDamaged = "db.key is damaged";

std::string os_text(int err) {
  return std::generic_category().message(err);
}

// A file descriptor closed when it goes out of scope, or earlier through close() to see its error.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int close() {
    int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result == EINTR ? 0 : result;  // on Linux the descriptor is gone even then
  }

 private:
  int fd_;
};

std::expected<Bytes, std::string> read_whole_file(const fs::path& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(os_text(errno));
  Bytes bytes;
  std::array<std::uint8_t, 4096> chunk;
  for (;;) {
    ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(os_text(errno));
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

// Creates or truncates the file, writes every byte and makes them durable before the file is linked in.
std::expected<void, std::string> write_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(os_text(errno));
  while (!bytes.empty()) {
    ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(os_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  if (::fsync(file.get()) != 0) return std::unexpected(os_text(errno));
  if (int closed = file.close(); closed != 0) return std::unexpected(os_text(closed));
  return {};
}

std::expected<void, std::string> fsync_folder(const fs::path& folder) {
  FileHandle dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(os_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(os_text(errno));
  return {};
}

std::expected<db::Key, std::string> read_db_key(platform::Platform& platform, const fs::path& key_path) {
  auto sealed = read_whole_file(key_path);
  if (!sealed) return std::unexpected(sealed.error());
  auto plain = platform.unprotect(*sealed);
  if (!plain) return std::unexpected(plain.error());
  db::Key key{};
  if (plain->size() != key.size()) return std::unexpected(kDamaged);
  std::copy(plain->begin(), plain->end(), key.begin());
  return key;
}

std::expected<db::Key, std::string> create_db_key(platform::Platform& platform, const fs::path& key_path) {
  db::Key key{};
  if (auto filled = platform.random_bytes(key); !filled) return std::unexpected(filled.error());
  auto sealed = platform.protect(key);
  if (!sealed) return std::unexpected(sealed.error());
  fs::path temp_path = fs::path(key_path).replace_extension("key.tmp");
  if (auto written = write_synced(temp_path, *sealed); !written) return std::unexpected(written.error());
  auto placed = place_new_key_file(temp_path, key_path);
  if (!placed) return std::unexpected(placed.error());
  // Another start made the key first and may already have opened the database with it.
  if (*placed == KeyFilePlaced::AlreadyThere) return read_db_key(platform, key_path);
  return key;
}

}  // namespace

// link() rather than rename(): rename would replace a db.key that another start made meanwhile, and
// with it the only key that opens its database.
std::expected<KeyFilePlaced, std::string> place_new_key_file(const fs::path& temp_path,
                                                             const fs::path& key_path) {
  if (::link(temp_path.c_str(), key_path.c_str()) != 0) {
    int err = errno;
    if (err != EEXIST) return std::unexpected(os_text(err));
    ::unlink(temp_path.c_str());
    return KeyFilePlaced::AlreadyThere;
  }
  // The key is in place; a temporary left behind by a failed unlink is harmless.
  ::unlink(temp_path.c_str());
  if (auto synced = fsync_folder(key_path.parent_path()); !synced) return std::unexpected(synced.error());
  return KeyFilePlaced::Moved;
}

std::expected<db::Key, std::string> load_db_key(platform::Platform& platform, const fs::path& key_path) {
  std::error_code ec;
  bool present = fs::exists(key_path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!present) return create_db_key(platform, key_path);
  return read_db_key(platform, key_path);
}

}  // namespace quorva
