#pragma once
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_keys.hpp"
#include "backup/sealed_file.hpp"
#include "base/upload.hpp"
#include "support/command_fixture.hpp"

// What the backup tests share. The backup password is derived with the real Argon2 cost once per run
// and its key material stored directly, so that only the tests about the password itself pay for the
// derivation again.
namespace quorva::test {

inline constexpr std::string_view kBackupPassword = "a long time ago";
// Monday 16 November 2026, 16:05:09 in India.
inline constexpr std::time_t kBackupNow = 1794825309;

// The key pair of kBackupPassword, derived once.
const BackupKeys& backup_keys();
const KeyMaterial& backup_material();
// Stores the key material as backup_password does (with its audit row).
void store_backup_keys(db::Db& db);
// A stand-in for the password derivation: the real pair for the stored salt, another pair (derived from
// the salt without Argon2) for any other, so that a changed salt fails the password test as it would.
DeriveKeys fast_derive();
// An image sealed to the test password with the given header; the header's size is the image's.
SealedBackup seal_for_test(std::span<const std::uint8_t> image, Header header, platform::Platform& random);
// The envelope of a command that failed with the message.
inline std::string failed(std::string_view message) {
  return R"({"err":{"kind":"failed","message":")" + std::string(message) + R"("}})";
}
// The bytes as the page sends a file.
inline std::string data_url(std::span<const std::uint8_t> bytes) {
  return "data:application/octet-stream;base64," + encode_base64(bytes);
}
// An unencrypted database image made by running the SQL in a memory database, then setting user_version.
std::vector<std::uint8_t> plain_image(std::string_view sql, std::int64_t user_version);
// The image of a database made by our migrations up to version, with sql run after them.
std::vector<std::uint8_t> migrated_image(std::int64_t version, std::string_view sql = "");

// A started program with the centre "Bright Future" set up, the owner Asha signed in and the test
// backup password's key material stored.
class BackupFixture : public CommandFixture {
 protected:
  using CommandFixture::CommandFixture;
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    store_backup_keys(db());
  }
};

}  // namespace quorva::test
