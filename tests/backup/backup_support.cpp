/*
 * Gives the backup tests one key pair, derived from kBackupPassword with a fixed salt on first use
 * and shared by every helper here after that. fast_derive returns that pair for the fixed salt and
 * a cheap SHA-256 based pair for any other salt. plain_image and migrated_image build in-memory
 * databases and return their images.
 */
#include "backup/backup_support.hpp"

#include "base/embedded.hpp"
#include "store/memory_db.hpp"

namespace quorva::test {
namespace {

struct DerivedOnce {
  BackupSalt salt{};
  BackupKeys keys;
  KeyMaterial material{};
};

const DerivedOnce& derived_once() {
  // Built once per process and never freed, so the reference stays valid for the whole run. The
  // salt bytes run 0xA0, 0xA1, 0xA2 and so on.
  static const DerivedOnce* once = [] {
    auto* made = new DerivedOnce();
    for (std::size_t i = 0; i < made->salt.size(); ++i)
      made->salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    auto keys = derive_backup_keys(kBackupPassword, made->salt);
    // A failed derivation throws out of whichever test first asks for the keys.
    if (!keys) throw std::runtime_error(keys.error());
    made->keys = std::move(*keys);
    made->material = KeyMaterial{made->keys.public_key, made->salt};
    return made;
  }();
  return *once;
}

// Consumes the database. A failure records a test failure and yields an empty image.
std::vector<std::uint8_t> image_of(db::MemoryDatabase memory) {
  auto image = std::move(memory).take_image();
  EXPECT_TRUE(image) << image.error().text();
  return image ? std::move(*image) : std::vector<std::uint8_t>{};
}

}  // namespace

const BackupKeys& backup_keys() {
  return derived_once().keys;
}

const KeyMaterial& backup_material() {
  return derived_once().material;
}

void store_backup_keys(db::Db& db) {
  ASSERT_TRUE(save_backup_key_tx(db, backup_material().public_key, backup_material().salt, false));
}

DeriveKeys fast_derive() {
  return [](const BackupSalt& salt) -> std::expected<BackupKeys, std::string> {
    BackupKeys keys;
    if (salt == backup_material().salt) {
      std::copy(backup_keys().secret.bytes().begin(), backup_keys().secret.bytes().end(),
                keys.secret.bytes().begin());
      keys.public_key = backup_keys().public_key;
      return keys;
    }
    // For any other salt, the secret is the salt's SHA-256 and the public key follows from it. So
    // a changed salt gives a different pair.
    auto other = crypto::sha256(salt);
    std::copy(other.begin(), other.end(), keys.secret.bytes().begin());
    keys.public_key = *crypto::x25519_public(keys.secret);
    return keys;
  };
}

SealedBackup seal_for_test(std::span<const std::uint8_t> image, Header header, platform::Platform& random) {
  // The header's size is overwritten with the image's length before sealing.
  header.size = image.size();
  auto sealed = seal_image(image, header, backup_material(), random);
  EXPECT_TRUE(sealed) << sealed.error().text();
  return sealed ? std::move(*sealed) : SealedBackup{};
}

std::vector<std::uint8_t> plain_image(std::string_view sql, std::int64_t user_version) {
  auto memory = db::MemoryDatabase::create();
  EXPECT_TRUE(memory);
  EXPECT_TRUE(memory->db().exec(sql));
  EXPECT_TRUE(memory->db().exec("PRAGMA user_version = " + std::to_string(user_version)));
  return image_of(std::move(*memory));
}

std::vector<std::uint8_t> migrated_image(std::int64_t version, std::string_view sql) {
  std::string all;
  // Joins migration scripts 0 to version−1, then the extra SQL, and stamps user_version with
  // version.
  for (std::int64_t step = 0; step < version; ++step)
    all += std::string(embedded_sql()[static_cast<std::size_t>(step)].data) + "\n;";
  all += sql;
  return plain_image(all, version);
}

}  // namespace quorva::test
