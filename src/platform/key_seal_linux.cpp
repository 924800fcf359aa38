// The stand-in for Windows data protection of db.key: a key sealed to this user on this machine.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/crypto.hpp"
#include "base/errors.hpp"
#include "base/secret.hpp"
#include "platform/durable_file.hpp"
#include "platform/linux_calls.hpp"
#include "platform/platform_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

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
  std::string id(trim_space(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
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

}  // namespace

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

}  // namespace quorva::platform
