#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// The backup password's key pair. Only the public key and the salt are stored; backups are sealed to
// that public key, so making one needs no password, and opening one derives the private key again.
namespace quorva {

using BackupSalt = std::array<std::uint8_t, 16>;
using PublicKey = crypto::Bytes32;

// The key pair derived from a password and a salt.
struct BackupKeys {
  Secret32 secret;
  PublicKey public_key;
};

// What the settings hold once a password is set: the public key to seal to and the salt.
struct KeyMaterial {
  PublicKey public_key;
  BackupSalt salt;
};

// Argon2id of the password's bytes as typed (no trimming) and the salt, taken as an X25519 private key.
// The error is "Couldn't use that password: {error}".
[[nodiscard]] std::expected<BackupKeys, std::string> derive_backup_keys(std::string_view password,
                                                                        const BackupSalt& salt);
// The stored key material; nothing when no password is set or either row is not well formed.
// The caller holds the database lock.
[[nodiscard]] std::expected<std::optional<KeyMaterial>, AppError> backup_key_material(db::Db& db);
// Stores the public key and the salt with the audit row "backup.password_set" (or "_change" when
// had_key), in one transaction.
[[nodiscard]] std::expected<void, DbError> save_backup_key_tx(db::Db& db, const PublicKey& public_key,
                                                              const BackupSalt& salt, bool had_key);

}  // namespace quorva
