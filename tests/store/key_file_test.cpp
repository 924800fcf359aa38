/*
 * Tests load_db_key and place_new_key_file against a FakePlatform rooted in a temporary folder,
 * and once against the real LinuxPlatform. Going by the tests, load_db_key unseals an existing
 * db.key through the platform, or else draws a new key, seals it, writes db.key.tmp and places
 * that as db.key. The tests check both paths and the exact error text. They also check that a
 * failing start leaves an existing key file as it was and no temporary behind. RacingPlatform
 * makes another start's key file appear while this start is still sealing its own.
 */
#include "store/key_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>

#include "platform/platform_linux.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::FakePlatform;
using test::read_file;
using test::TempDir;
using test::write_file;

// Copies the bytes one char per byte, with no encoding, so they compare with the text read_file
// returns.
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Copies the key into a plain vector so keys compare with EXPECT_EQ against each other and against
// Bytes values.
Bytes key_bytes(const Secret32& key) {
  return Bytes(key.bytes().begin(), key.bytes().end());
}

// Seals plain as the named user would, using a throwaway FakePlatform in its own scratch folder.
// Going by the cases below, "office" seals as the fixture's platform does, so this yields both
// foreign seals and good seals of the wrong length.
std::string sealed_by(const std::string& user, const Bytes& plain) {
  TempDir scratch;
  FakePlatform other(scratch.path());
  other.user = user;
  return text_of(*other.protect(plain));
}

// dir is declared first because the members after it are initialised from its path; each test gets
// a fresh folder, so no test sees another's key file.
class KeyFile : public ::testing::Test {
 protected:
  TempDir dir;
  FakePlatform platform{dir.path()};
  fs::path key_path = dir / "db.key";
  fs::path temp_path = dir / "db.key.tmp";
};

// The first call finds no db.key and makes a key, leaving only the sealed file. A second
// FakePlatform over the same folder stands for a later start: it must unseal the same key and
// leave the file's bytes untouched.
TEST_F(KeyFile, FirstStartMakesTheKeyAndLaterStartsReadIt) {
  auto made = load_db_key(platform, key_path);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(fs::exists(key_path));
  EXPECT_FALSE(fs::exists(temp_path));
  EXPECT_NE(key_bytes(*made), Bytes(32, 0));

  std::string stored = read_file(key_path);
  EXPECT_EQ(stored, text_of(*platform.protect(made->bytes())))
      << "db.key holds the sealed key and nothing else";

  FakePlatform next_start(dir.path());
  auto loaded = load_db_key(next_start, key_path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(key_bytes(*loaded), key_bytes(*made));
  EXPECT_EQ(read_file(key_path), stored);
}

// A stale db.key.tmp must not block a first start: it is written over and removed, and the key
// placed from it loads again.
TEST_F(KeyFile, TemporaryLeftByACrashedStartIsOverwritten) {
  write_file(temp_path, "half a key from a start that crashed");
  auto made = load_db_key(platform, key_path);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_FALSE(fs::exists(temp_path));
  EXPECT_EQ(key_bytes(*load_db_key(platform, key_path)), key_bytes(*made));
}

TEST_F(KeyFile, UnusableKeyFileFailsAndIsKeptAsItWas) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  // A good seal for the fixture's user with one bit of its middle byte changed, so unsealing no
  // longer succeeds.
  std::string flipped = sealed_by("office", Bytes(32, 7));
  flipped[flipped.size() / 2] ^= 0x10;
  // Three cases fail inside the platform's unsealing and give its text: another user's seal, an
  // empty file and a changed byte. Seals that open but hold 31, 33 or 0 bytes give the loader's
  // own "damaged" text. In each case the file must stay as written and no temporary may appear, so
  // an unusable key is never written over.
  const Case cases[] = {
      {"sealed by another user", sealed_by("someone else", Bytes(32, 7)), FakePlatform::kForeignSeal},
      {"unseals to 31 bytes", sealed_by("office", Bytes(31, 7)), "db.key is damaged"},
      {"unseals to 33 bytes", sealed_by("office", Bytes(33, 7)), "db.key is damaged"},
      {"unseals to nothing", sealed_by("office", Bytes()), "db.key is damaged"},
      {"empty file", "", FakePlatform::kForeignSeal},
      {"flipped byte", flipped, FakePlatform::kForeignSeal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(key_path, c.content);
    auto key = load_db_key(platform, key_path);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.error);
    EXPECT_EQ(read_file(key_path), c.content);
    EXPECT_FALSE(fs::exists(temp_path));
  }
}

// A folder stands where the key file goes, so reading fails with the system's is_a_directory text
// after the path. The folder and its contents must survive.
TEST_F(KeyFile, UnreadableKeyFileNamesItselfWithTheSystemTextAndIsKept) {
  fs::create_directories(key_path / "inside");
  auto key = load_db_key(platform, key_path);
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), "Couldn't read " + key_path.string() + ": " +
                             std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_TRUE(fs::exists(key_path / "inside"));
}

// Each case breaks one step of making a key: the random source, the sealing, or writing into a
// folder that does not exist. The platform's text, or the system's text for a missing path, comes
// back unchanged, and no key file is left.
TEST_F(KeyFile, FailureWhileMakingTheKeyGivesItsTextAndNoKeyFile) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    fs::path key_path;  // empty: the fixture's
    std::string error;
  };
  const Case cases[] = {
      {"random source fails", [](FakePlatform& p) { p.random_error = "no entropy"; }, {}, "no entropy"},
      {"sealing fails", [](FakePlatform& p) { p.protect_error = "sealing refused"; }, {}, "sealing refused"},
      {"data folder missing", [](FakePlatform&) {}, dir / "gone" / "db.key",
       std::make_error_code(std::errc::no_such_file_or_directory).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform per case, so one case's error setting cannot carry into the next.
    FakePlatform failing(dir.path());
    c.arrange(failing);
    // An empty path in a case means the fixture's db.key; only the missing-folder case points
    // elsewhere.
    fs::path path = c.key_path.empty() ? key_path : c.key_path;
    auto key = load_db_key(failing, path);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), c.error);
    EXPECT_FALSE(fs::exists(path));
  }
}

// A 300-character folder name makes the existence check fail with filename_too_long. The random
// source is set to fail too, so getting the read error rather than its text shows that no key was
// started while existence was unknown.
TEST_F(KeyFile, UnanswerableExistenceQuestionMakesNoKey) {
  platform.random_error = "a key was being made";
  const fs::path unanswerable = dir / std::string(300, 'k') / "db.key";
  auto key = load_db_key(platform, unanswerable);
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), "Couldn't read " + unanswerable.string() + ": " +
                             std::make_error_code(std::errc::filename_too_long).message());
}

// Another start of the program writes db.key while this one is sealing its own new key.
class RacingPlatform : public FakePlatform {
 public:
  RacingPlatform(const fs::path& root_folder, fs::path key_path, std::string other_file)
      : FakePlatform(root_folder), key_path_(std::move(key_path)), other_file_(std::move(other_file)) {}
  // The first time sealing runs and finds no db.key, the other start's file is written there
  // before sealing goes on. The key file thus appears after this start decided to make one and
  // before it places its own.
  std::expected<std::vector<std::uint8_t>, std::string> protect(
      std::span<const std::uint8_t> plain) override {
    if (!fs::exists(key_path_)) write_file(key_path_, other_file_);
    return FakePlatform::protect(plain);
  }

 private:
  fs::path key_path_;
  std::string other_file_;
};

// The racing file wins: the loaded key is the other start's, the file keeps its text, and this
// start's sealed temporary is removed.
TEST_F(KeyFile, KeyFileMadeMeanwhileByAnotherStartIsKeptAndUsed) {
  Bytes other_key(32, 0x42);
  std::string other_file = sealed_by("office", other_key);
  RacingPlatform racing(dir.path(), key_path, other_file);
  auto key = load_db_key(racing, key_path);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key_bytes(*key), other_key);
  EXPECT_EQ(read_file(key_path), other_file);
  EXPECT_FALSE(fs::exists(temp_path));
}

// The temporary is moved into place only when no key file exists. An existing one, even an empty
// one, is kept and reported as AlreadyThere, and the temporary is gone in every case.
TEST_F(KeyFile, PlacingNeverReplacesAnExistingKeyFile) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;
    KeyFilePlaced placed;
    std::string final_content;
  };
  const Case cases[] = {
      {"no key file yet", std::nullopt, KeyFilePlaced::Moved, "new"},
      {"a key file is there", "old", KeyFilePlaced::AlreadyThere, "old"},
      {"an empty key file is there", "", KeyFilePlaced::AlreadyThere, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's key file; fs::remove just returns false when there is none.
    fs::remove(key_path);
    if (c.existing) write_file(key_path, *c.existing);
    write_file(temp_path, "new");
    auto placed = place_new_key_file(temp_path, key_path);
    ASSERT_TRUE(placed.has_value()) << placed.error();
    EXPECT_EQ(*placed, c.placed);
    EXPECT_EQ(read_file(key_path), c.final_content);
    EXPECT_FALSE(fs::exists(temp_path));
  }
}

// With no temporary to move, the system's text for a missing file comes back and no key file is
// made.
TEST_F(KeyFile, PlacingWithoutATemporaryFails) {
  auto placed = place_new_key_file(temp_path, key_path);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_FALSE(fs::exists(key_path));
}

// Runs the real LinuxPlatform over a fake home and machine-id file inside the test folder. Two
// configs that differ only in uid stand for two users: the second gets the sealing error, and the
// file stays as the first user wrote it.
TEST_F(KeyFile, WithTheLinuxPlatformOnlyThisUserOpensTheKey) {
  write_file(dir / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  auto config = [&](unsigned uid) {
    return platform::LinuxPlatformConfig{dir / "home", dir / "home/.local/share", dir / "home/.config",
                                         dir / "machine-id", uid};
  };
  platform::LinuxPlatform mine(config(1000));
  auto made = load_db_key(mine, key_path);
  ASSERT_TRUE(made.has_value()) << made.error();
  std::string stored = read_file(key_path);
  auto loaded = load_db_key(mine, key_path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(key_bytes(*loaded), key_bytes(*made));

  platform::LinuxPlatform someone_else(config(1001));
  auto refused = load_db_key(someone_else, key_path);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "The key file was sealed for another user or PC, or is damaged.");
  EXPECT_EQ(read_file(key_path), stored);
}

}  // namespace
}  // namespace quorva
