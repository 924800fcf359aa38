#include "store/key_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/errors.hpp"
#include "platform/durable_file.hpp"
#include "platform/unique_fd.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kKeyFileDamaged = "db.key is damaged";

// The start-up message shows this text alone, so it names the file the owner has to look at.
std::string unreadable(const fs::path& path, const std::string& error) {
  return "Couldn't read " + path.string() + ": " + error;
}

std::expected<Bytes, std::string> read_whole_file(const fs::path& path) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(unreadable(path, os_text(errno)));
  Bytes bytes;
  std::array<std::uint8_t, 4096> chunk;
  for (;;) {
    ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(unreadable(path, os_text(errno)));
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

std::expected<Secret32, std::string> read_db_key(platform::Platform& platform, const fs::path& key_path) {
  auto sealed = read_whole_file(key_path);
  if (!sealed) return std::unexpected(sealed.error());
  auto plain = platform.unprotect(*sealed);
  if (!plain) return std::unexpected(plain.error());
  Secret32 key;
  const bool whole = plain->size() == key.bytes().size();
  if (whole) std::copy(plain->begin(), plain->end(), key.bytes().begin());
  OPENSSL_cleanse(plain->data(), plain->size());
  if (!whole) return std::unexpected(kKeyFileDamaged);
  return key;
}

std::expected<Secret32, std::string> create_db_key(platform::Platform& platform, const fs::path& key_path) {
  Secret32 key;
  if (auto filled = platform.random_bytes(key.bytes()); !filled) return std::unexpected(filled.error());
  auto sealed = platform.protect(key.bytes());
  if (!sealed) return std::unexpected(sealed.error());
  fs::path temp_path = fs::path(key_path).replace_extension("key.tmp");
  if (auto written = platform::write_file_synced(temp_path, *sealed); !written)
    return std::unexpected(written.error());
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
  if (auto synced = platform::sync_folder(key_path.parent_path()); !synced)
    return std::unexpected(synced.error());
  return KeyFilePlaced::Moved;
}

std::expected<Secret32, std::string> load_db_key(platform::Platform& platform, const fs::path& key_path) {
  std::error_code ec;
  bool present = fs::exists(key_path, ec);
  if (ec) return std::unexpected(unreadable(key_path, ec.message()));
  if (!present) return create_db_key(platform, key_path);
  return read_db_key(platform, key_path);
}

}  // namespace quorva
