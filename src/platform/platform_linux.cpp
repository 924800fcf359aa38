#include "platform/platform_linux.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/crypto.hpp"
#include "base/errors.hpp"
#include "base/secret.hpp"
#include "platform/child_process.hpp"
#include "platform/durable_file.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string path_error(std::string_view doing, const fs::path& path, int err) {
  return "Couldn't " + std::string(doing) + " " + path.string() + ": " + os_text(err);
}

std::expected<Bytes, int> read_all(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  Bytes out;
  std::array<std::uint8_t, 4096> chunk;
  for (;;) {
    ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
}

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected("Couldn't read the random source: " + os_text(errno));
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

fs::path home_of_user() {
  if (fs::path home = env_path("HOME"); !home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  return found->pw_dir;
}

// The XDG variable when it holds an absolute path (the XDG rules ignore relative ones), else home/fallback.
fs::path xdg_folder(const char* variable, const fs::path& home, const char* fallback) {
  if (fs::path value = env_path(variable); value.is_absolute()) return value;
  return home.empty() ? fs::path() : home / fallback;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// One KEY="value" line of user-dirs.dirs read the way xdg-user-dir reads it: the value is "$HOME",
// "$HOME/..." or an absolute path; anything else is skipped.
std::optional<fs::path> user_dir_value(std::string_view line, std::string_view key, const fs::path& home) {
  line = trim(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = trim(line.substr(key.size()));
  if (!line.starts_with('=')) return std::nullopt;
  line = trim(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (value.starts_with('/')) return fs::path(value);
  if (home.empty() || !value.starts_with("$HOME")) return std::nullopt;
  std::string_view rest = std::string_view(value).substr(5);
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "$HOMEWORK" is not a home path
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  return rest.empty() ? home : home / rest;
}

// This stands in for Windows data protection of db.key, and it is weaker: the sealing key comes from a
// secret file that every process of the user can read, whereas Windows keeps its master key behind the
// user's logon credentials. It still keeps another user, or a copy of the data folder taken to another
// PC, from opening the key. The sealing is the backups' own HKDF and ChaCha20-Poly1305.

constexpr std::string_view kEntropy = "Quorva key protection!";
static_assert(kEntropy.size() == 22, "the key protection entropy is a fixed 22-byte text");
constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'V', 'K', '1'};
constexpr std::size_t kSecretSize = 32;
constexpr std::size_t kNonceSize = std::tuple_size_v<crypto::Nonce>;
constexpr std::size_t kTagSize = std::tuple_size_v<crypto::Tag>;
constexpr std::size_t kHeaderSize = kMagic.size() + kNonceSize;
constexpr const char* kAppFolder = "app.quorva.office";
constexpr const char* kSecretName = "seal.secret";
constexpr const char* kSealedElsewhere = "The key file was sealed for another user or PC, or is damaged.";

std::string crypto_failure(std::string_view doing, const std::string& error) {
  return "Couldn't " + std::string(doing) + " (" + error + ").";
}

std::expected<Secret32, std::string> read_secret(const fs::path& path) {
  auto bytes = read_all(path);
  if (!bytes && bytes.error() == ENOENT)
    return std::unexpected("The key protection secret " + path.string() +
                           " is missing, so the key file can't be opened.");
  if (!bytes) return std::unexpected(path_error("read the key protection secret", path, bytes.error()));
  Secret32 secret;
  bool whole = bytes->size() == kSecretSize;
  if (whole) std::copy(bytes->begin(), bytes->end(), secret.bytes().begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  if (!whole) return std::unexpected("The key protection secret " + path.string() + " is damaged.");
  return secret;
}

std::expected<void, std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(path_error("create the folder", folder.parent_path(), ec.value()));
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(path_error("create the folder", folder, errno));
  }
  if (auto synced = sync_folder(folder.parent_path()); !synced)
    return std::unexpected("Couldn't save the folder " + folder.parent_path().string() + ": " +
                           synced.error());
  return {};
}

// Writes a new secret under a temporary name and links it into place, so that no one ever sees a half
// written secret and an existing one is never replaced (that would orphan every key sealed with it).
std::expected<void, std::string> create_secret(const fs::path& path) {
  if (auto made = make_private_folder(path.parent_path()); !made) return made;
  Secret32 secret;
  if (auto filled = fill_random(secret.bytes()); !filled) return filled;
  std::string temp = path.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // O_CREAT | O_EXCL, mode 0600
  if (!fd) return std::unexpected(path_error("create the key protection secret", path, errno));
  (void)fd.close();
  auto written = write_file_synced(temp, secret.bytes());
  // EEXIST: another process made the secret first; theirs is the one to use.
  if (written && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
    written = std::unexpected(std::generic_category().message(errno));
  ::unlink(temp.c_str());
  if (!written)
    return std::unexpected("Couldn't write the key protection secret " + path.string() + ": " +
                           written.error());
  if (auto synced = sync_folder(path.parent_path()); !synced)
    return std::unexpected("Couldn't save the key protection secret " + path.string() + ": " +
                           synced.error());
  return {};
}

std::expected<Secret32, std::string> read_or_create_secret(const fs::path& path) {
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    if (auto created = create_secret(path); !created) return std::unexpected(created.error());
  }
  return read_secret(path);
}

std::expected<std::string, std::string> read_machine_id(const fs::path& path) {
  auto bytes = read_all(path);
  if (!bytes) return std::unexpected(path_error("read the machine id", path, bytes.error()));
  std::string id(trim(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  if (id.empty()) return std::unexpected("The machine id in " + path.string() + " is empty.");
  return id;
}

// The sealing key: HKDF-SHA256 of the user's secret, salted with the entropy text, bound to this
// machine and this user through the info.
std::expected<Secret32, std::string> derive_sealing_key(const Secret32& secret, std::string_view machine_id,
                                                        unsigned uid) {
  Bytes info(machine_id.begin(), machine_id.end());
  info.push_back(0);
  for (int shift = 24; shift >= 0; shift -= 8)
    info.push_back(static_cast<std::uint8_t>(uid >> shift));
  const auto* entropy = reinterpret_cast<const std::uint8_t*>(kEntropy.data());
  auto key = crypto::hkdf_sha256(secret.bytes(), {entropy, kEntropy.size()}, info);
  if (!key) return std::unexpected(crypto_failure("derive the key protection key", key.error()));
  return key;
}

fs::path secret_path(const LinuxPlatformConfig& config) {
  return config.config_home / kAppFolder / kSecretName;
}

// Only protect makes the secret: a missing one at unprotect means the keys sealed with it are lost.
enum class MissingSecret { Create, Fail };

std::expected<Secret32, std::string> sealing_key(const LinuxPlatformConfig& config, MissingSecret missing) {
  if (config.config_home.empty()) return std::unexpected("Couldn't find the home folder.");
  fs::path path = secret_path(config);
  auto secret = missing == MissingSecret::Create ? read_or_create_secret(path) : read_secret(path);
  if (!secret) return std::unexpected(secret.error());
  auto machine_id = read_machine_id(config.machine_id_file);
  if (!machine_id) return std::unexpected(machine_id.error());
  return derive_sealing_key(*secret, *machine_id, config.uid);
}

// Sealed form: magic, nonce, ciphertext, tag; the magic is authenticated too.
std::expected<Bytes, std::string> seal(const Secret32& key, const crypto::Nonce& nonce,
                                       std::span<const std::uint8_t> plain) {
  Bytes sealed;
  sealed.reserve(kHeaderSize + plain.size() + kTagSize);
  sealed.insert(sealed.end(), kMagic.begin(), kMagic.end());
  sealed.insert(sealed.end(), nonce.begin(), nonce.end());
  sealed.insert(sealed.end(), plain.begin(), plain.end());
  const auto text = std::span(sealed).subspan(kHeaderSize);
  auto tag = crypto::aead_seal(key, nonce, kMagic, text);
  if (!tag) {
    OPENSSL_cleanse(text.data(), text.size());
    return std::unexpected(crypto_failure("seal the key", tag.error()));
  }
  sealed.insert(sealed.end(), tag->begin(), tag->end());
  return sealed;
}

std::expected<Bytes, std::string> open_sealed(const Secret32& key, std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kHeaderSize + kTagSize || !std::equal(kMagic.begin(), kMagic.end(), sealed.begin()))
    return std::unexpected(kSealedElsewhere);
  crypto::Nonce nonce;
  crypto::Tag tag;
  std::copy_n(sealed.begin() + kMagic.size(), nonce.size(), nonce.begin());
  std::copy_n(sealed.end() - kTagSize, tag.size(), tag.begin());
  Bytes plain(sealed.begin() + kHeaderSize, sealed.end() - kTagSize);
  auto opened = crypto::aead_open(key, nonce, kMagic, plain, tag);
  if (!opened) return std::unexpected(crypto_failure("open the key file", opened.error()));
  if (!*opened) return std::unexpected(kSealedElsewhere);
  return plain;
}

// A scheme of two or more characters, so that a Windows drive ("C:") is not taken for one.
bool looks_like_url(std::string_view target) {
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto is_scheme_char = [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2 || !is_letter(target.front())) return false;
  return std::all_of(target.begin() + 1, target.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char);
}

// The opened program must not stay a zombie, and we must not wait for it: a detached thread reaps it.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; the target was still opened.
  }
}

bool spawn_detached(std::string program, std::string argument) {
  SpawnSetup setup;
  if (!setup.ready()) return false;
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ) != 0)
    return false;
  reap_in_background(pid);
  return true;
}

std::string random_hex(std::size_t bytes) {
  Bytes raw(bytes);
  if (!fill_random(raw)) return std::to_string(::getpid());
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : raw) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace

LinuxPlatformConfig LinuxPlatformConfig::from_environment() {
  LinuxPlatformConfig config;
  config.home = home_of_user();
  config.data_home = xdg_folder("XDG_DATA_HOME", config.home, ".local/share");
  config.config_home = xdg_folder("XDG_CONFIG_HOME", config.home, ".config");
  std::error_code ec;
  config.machine_id_file = fs::exists("/etc/machine-id", ec) ? "/etc/machine-id" : "/var/lib/dbus/machine-id";
  config.uid = ::getuid();
  return config;
}

std::expected<fs::path, std::string> LinuxPlatform::app_data_root() {
  if (config_.data_home.empty()) return std::unexpected("Couldn't find the home folder.");
  return config_.data_home;
}

std::expected<void, std::string> LinuxPlatform::random_bytes(std::span<std::uint8_t> out) {
  return fill_random(out);
}

fs::path LinuxPlatform::seal_secret_path() const {
  return secret_path(config_);
}

std::expected<Bytes, std::string> LinuxPlatform::protect(std::span<const std::uint8_t> plain) {
  auto key = sealing_key(config_, MissingSecret::Create);
  if (!key) return std::unexpected(key.error());
  crypto::Nonce nonce;
  if (auto filled = fill_random(nonce); !filled) return std::unexpected(filled.error());
  return seal(*key, nonce, plain);
}

std::expected<Bytes, std::string> LinuxPlatform::unprotect(std::span<const std::uint8_t> sealed) {
  auto key = sealing_key(config_, MissingSecret::Fail);
  if (!key) return std::unexpected(key.error());
  return open_sealed(*key, sealed);
}

std::expected<fs::path, std::string> LinuxPlatform::user_dir(std::string_view key,
                                                             const char* fallback) const {
  std::optional<fs::path> found;
  std::ifstream dirs;
  if (!config_.config_home.empty()) dirs.open(config_.config_home / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    if (auto value = user_dir_value(line, key, config_.home))
      found = std::move(value);  // the last one counts
  }
  if (found) return *found;
  if (config_.home.empty()) return std::unexpected("Couldn't find the home folder.");
  return config_.home / fallback;
}

std::expected<fs::path, std::string> LinuxPlatform::desktop_dir() {
  return user_dir("XDG_DESKTOP_DIR", "Desktop");
}

std::expected<fs::path, std::string> LinuxPlatform::downloads_dir() {
  auto folder = user_dir("XDG_DOWNLOAD_DIR", "Downloads");
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected("Couldn't make " + folder->string() + ": " + ec.message());
  return folder;
}

std::expected<fs::path, std::string> LinuxPlatform::executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Couldn't find the program's own file: " + ec.message());
  return path;
}

// The symlink is made under a temporary name and renamed over the link, so that the link is always
// either the old shortcut or the new one. The temporary name is short and does not repeat the link's:
// a long centre name already fills most of the 255 bytes a file name may have.
std::expected<void, std::string> LinuxPlatform::write_shortcut(const fs::path& link, const fs::path& target) {
  fs::path folder = link.parent_path();
  fs::path temp;
  for (int attempt = 0;; ++attempt) {
    temp = folder / (".quorva-" + random_hex(6) + ".tmp");
    if (::symlink(target.c_str(), temp.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 10)
      return std::unexpected(path_error("write the shortcut", link, errno));
  }
  if (::rename(temp.c_str(), link.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(path_error("write the shortcut", link, err));
  }
  return {};
}

std::optional<fs::path> LinuxPlatform::installed_program(std::string_view name) {
  return program_beside_self(name);
}

bool LinuxPlatform::same_entry(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Never through a shell, and never with a target xdg-open could take for an option.
bool LinuxPlatform::shell_open(std::string_view target) {
  if (target.empty() || target.front() == '-' || target.find('\0') != std::string_view::npos) return false;
  std::string argument(target);
  if (!looks_like_url(target)) {
    std::error_code ec;
    if (!fs::exists(argument, ec)) return false;
  }
  return spawn_detached("xdg-open", std::move(argument));
}

// ---- the import's calls

std::expected<std::unique_ptr<MemoryFile>, std::string> LinuxPlatform::memory_file(
    std::span<const std::uint8_t> content) {
  return open_memory_file(content);
}

std::unique_ptr<Platform> make_native_platform() {
  return std::make_unique<LinuxPlatform>(LinuxPlatformConfig::from_environment());
}

}  // namespace quorva::platform
