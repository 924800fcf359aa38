#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "backup/backup_keys.hpp"
#include "base/crypto.hpp"
#include "base/errors.hpp"

// The sealed backup file: "QUORVAB1", salt, recipient key, ephemeral key, nonce, the header's length and
// the header JSON (together the authenticated prefix), then the database image encrypted with
// ChaCha20-Poly1305 and its tag. Sealing and opening work on bytes alone.
namespace quorva {

namespace platform {
class Platform;
}

inline constexpr std::size_t kPrefixBeforeHeader = 104;
inline constexpr std::size_t kTagSize = 16;

// What the file tells about itself before it is opened.
struct Header {
  std::string centre;      // empty before the centre is set up
  std::string created_at;  // "%Y-%m-%dT%H:%M:%S", local time
  std::int64_t schema = 0;
  std::uint64_t size = 0;  // the database image's length
  bool operator==(const Header&) const = default;
};

// A whole backup file and the SHA-256 (hexadecimal) of the database image it holds.
struct SealedBackup {
  std::vector<std::uint8_t> contents;
  std::string hash;
};

// A backup file split into its parts; aad and sealed are views into the file's bytes.
struct BackupFile {
  Header header;
  BackupSalt salt;
  PublicKey recipient;
  crypto::Bytes32 ephemeral;
  crypto::Nonce nonce;
  std::span<const std::uint8_t> aad;     // bytes 0 to 104 + N
  std::span<const std::uint8_t> sealed;  // the encrypted image and the tag
};

// Where the opened image lies inside the file's bytes, decrypted in place.
struct OpenedBackup {
  Header header;
  std::size_t image_offset;
  std::size_t image_size;
};

// The key pair a password gives with a file's salt (derive_backup_keys, or a stand-in in tests).
using DeriveKeys = std::function<std::expected<BackupKeys, std::string>(const BackupSalt&)>;

// The header as compact JSON: {"centre":…,"createdAt":…,"schema":…,"size":…}.
std::string header_json(const Header& header);
// The sealing key: HKDF-SHA256 of the shared secret, salted with the ephemeral then the recipient key.
[[nodiscard]] std::expected<Secret32, std::string> backup_kdf(const Secret32& shared,
                                                              const crypto::Bytes32& ephemeral,
                                                              const PublicKey& recipient);
// Seals the image to the key material with a fresh ephemeral key and nonce from the random source.
[[nodiscard]] std::expected<SealedBackup, AppError> seal_image(std::span<const std::uint8_t> image,
                                                               const Header& header, const KeyMaterial& key,
                                                               platform::Platform& random);
// Splits the file without decrypting: "That isn't a Quorva backup file…" or "This backup file is
// incomplete…".
[[nodiscard]] std::expected<BackupFile, AppError> read_backup_file(std::span<const std::uint8_t> bytes);
// How many of a file's first bytes read_backup_file looks at, given the first 104 (or all there are).
std::size_t backup_header_end(std::span<const std::uint8_t> first);
// read_backup_file's answer about the header, from the file's first backup_header_end bytes (or all
// there are) and the whole file's length.
[[nodiscard]] std::expected<Header, AppError> read_backup_header(std::span<const std::uint8_t> first,
                                                                 std::uint64_t file_size);
// Reads the file, tests the password's key against it and decrypts the image in place.
[[nodiscard]] std::expected<OpenedBackup, AppError> open_backup(std::span<std::uint8_t> bytes,
                                                                const DeriveKeys& derive);

}  // namespace quorva
