/*
 * Derives the backup key pair from a password and stores or reads back its public half.
 * derive_backup_keys runs Argon2id over the password and the salt, then takes the result as an
 * X25519 private key to get the public key. backup_key_material turns the two hex settings back
 * into bytes. save_backup_key_tx writes them as lower-case hex, together with an audit row, in one
 * transaction.
 */
#include "backup/backup_keys.hpp"

#include <optional>

#include "base/text.hpp"
#include "store/audit.hpp"
#include "store/settings.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::string_view kPublicKeySetting = "backup.public_key";
constexpr std::string_view kSaltSetting = "backup.salt";

// Both cases are accepted, so hex written lower-case by hex_lower and hex edited into upper case
// both read back.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Exactly two hexadecimal digits per byte of out; false for any other text.
template <std::size_t N>
bool read_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
  // The length is checked before any digit is read: a 16-byte salt needs exactly 32 characters,
  // and 31 or 33 fail at once.
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    auto high = hex_digit(text[2 * i]);
    auto low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return false;
    // For example, "a7" gives 10 * 16 + 7 = 167.
    out[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return true;
}

}  // namespace

std::expected<BackupKeys, std::string> derive_backup_keys(std::string_view password, const BackupSalt& salt) {
  auto secret = crypto::argon2id(password, salt);
  if (!secret) return std::unexpected("Couldn't use that password: " + secret.error());
  auto public_key = crypto::x25519_public(*secret);
  if (!public_key) return std::unexpected("Couldn't use that password: " + public_key.error());
  return BackupKeys{std::move(*secret), *public_key};
}

std::expected<std::optional<KeyMaterial>, AppError> backup_key_material(db::Db& db) {
  auto public_text = get_setting(db, kPublicKeySetting);
  if (!public_text) return std::unexpected(AppError::from(public_text.error()));
  auto salt_text = get_setting(db, kSaltSetting);
  if (!salt_text) return std::unexpected(AppError::from(salt_text.error()));
  // Both rows are fetched before either is tested, so a database error on either one surfaces. A
  // missing row or bad hex gives nothing, which callers treat as no password set.
  if (!*public_text || !*salt_text) return std::nullopt;
  KeyMaterial material{};
  if (!read_hex(**public_text, material.public_key) || !read_hex(**salt_text, material.salt))
    return std::nullopt;
  return material;
}

std::expected<void, DbError> save_backup_key_tx(db::Db& db, const PublicKey& public_key,
                                                const BackupSalt& salt, bool had_key) {
  // Both settings and the audit row share one transaction, so if any step fails, the old key and
  // salt stay in place.
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    if (auto r = set_setting(tx, kPublicKeySetting, hex_lower(public_key)); !r) return r;
    if (auto r = set_setting(tx, kSaltSetting, hex_lower(salt)); !r) return r;
    return audit(tx, "system", std::nullopt, std::nullopt,
                 had_key ? "backup.password_change" : "backup.password_set", std::nullopt);
  });
}

}  // namespace quorva
