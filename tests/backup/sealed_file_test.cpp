/*
 * Checks that sealing a 4 KB image yields a backup file that can be read, inspected and opened
 * again. The fixture seals one image with a fixed header through a fake platform. The tests then
 * check the byte layout, flip or cut bytes, and compare the outcome with the four user-facing
 * messages. The helpers reading and opening reduce each outcome to one message string, with "" for
 * success, and reading also requires inspect_backup to agree with read_backup_file.
 */
#include "backup/sealed_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "backup/backup_support.hpp"
#include "backup/restore.hpp"
#include "base/crypto.hpp"
#include "base/text.hpp"
#include "support/fake_platform.hpp"

namespace quorva {
namespace {

using test::FakePlatform;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kNotBackup = "That isn't a Quorva backup file. Backup files end in .quorva.";
constexpr std::string_view kIncomplete = "This backup file is incomplete. It may not have finished copying.";
constexpr std::string_view kDamaged = "This backup file is damaged and can't be opened. Try an older backup.";
constexpr std::string_view kWrongPassword =
    "That password doesn't open this backup. Use the backup password that was set when it was made.";

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  // Little-endian. The top byte is widened to uint32 before the 24-bit shift so a byte of 0x80 or
  // more does not shift into the sign bit of a promoted int; bytes 04 01 00 00 give 260.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

Bytes four_kb_image() {
  Bytes image(4096);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

// The size field starts at 0; the sealed header carries the image's 4096 instead, as the opened
// header shows.
const Header kHeader{"Bright \"Future\"", "2026-12-09T16:05:09", 2, 0};

// What reading the file says, "" when it reads; inspecting it as a data URL, which decodes only the
// bytes up to the header's end, must say the same.
std::string reading(const Bytes& bytes) {
  auto read = read_backup_file(bytes);
  const std::string said = read ? "" : read.error().message();
  auto inspected = inspect_backup(test::data_url(bytes));
  EXPECT_EQ(inspected ? "" : inspected.error().message(), said);
  if (read && inspected) {
    EXPECT_EQ(*inspected, read->header);
  }
  return said;
}

// What opening the bytes says: "" when it opens.
std::string opening(Bytes bytes) {
  auto opened = open_backup(bytes, test::fast_derive());
  if (opened) return "";
  // Invalid errors carry a list of problems, and only the first one's message is compared; a wrong
  // password yields the single problem keyed "password".
  return opened.error().is_invalid() ? opened.error().problems().front().message : opened.error().message();
}

// A backup file of our layout around a header text, with a 16-byte tag of zeros after it.
Bytes file_with_header(std::string_view header_text, std::size_t after = 16) {
  Bytes file = bytes_of("QUORVAB1");
  // Offsets 8 to 99 are filled with 0x11, so the reader tests never depend on real salt or key
  // bytes.
  file.resize(100, 0x11);
  const auto n = static_cast<std::uint32_t>(header_text.size());
  // Writes N as four little-endian bytes at offsets 100 to 103.
  for (int shift = 0; shift < 32; shift += 8)
    file.push_back(static_cast<std::uint8_t>(n >> shift));
  file.insert(file.end(), header_text.begin(), header_text.end());
  // With the default of 16 tag bytes the file is exactly 104 + N + 16 bytes long.
  file.resize(file.size() + after, 0);
  return file;
}

class SealedFile : public ::testing::Test {
 protected:
  TempDir dir_;
  FakePlatform random_{dir_.path()};
  Bytes image_ = four_kb_image();
  // Members initialise in declaration order, so image_ and random_ exist before sealing uses them.
  SealedBackup sealed_ = test::seal_for_test(image_, kHeader, random_);
};

TEST_F(SealedFile, IsTheLaidOutPrefixTheSealedImageAndTheTag) {
  const Bytes& file = sealed_.contents;
  const std::string header =
      R"({"centre":"Bright \"Future\"","createdAt":"2026-12-09T16:05:09","schema":2,"size":4096})";
  const std::uint32_t n = u32_at(file, 100);
  ASSERT_EQ(n, header.size());
  // 120 is the 104-byte prefix plus the 16-byte tag.
  EXPECT_EQ(file.size(), 120 + n + image_.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QUORVAB1");
  EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 24, test::backup_material().salt.begin()));
  EXPECT_TRUE(std::equal(file.begin() + 24, file.begin() + 56, test::backup_material().public_key.begin()));
  EXPECT_EQ(std::string(file.begin() + 104, file.begin() + 104 + n), header);
  // The hash is the lower-case hex SHA-256 of the plaintext image, not of the file.
  EXPECT_EQ(sealed_.hash, hex_lower(crypto::sha256(image_)));
  // The image does not show through.
  EXPECT_EQ(std::search(file.begin(), file.end(), image_.begin(), image_.begin() + 64), file.end());

  Bytes copy = file;
  // open_backup works on the copy in place; after success the plaintext image sits at image_offset
  // inside it.
  auto opened = open_backup(copy, test::fast_derive());
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->header, (Header{kHeader.centre, kHeader.created_at, 2, 4096}));
  EXPECT_EQ(opened->image_offset, 104 + n);
  EXPECT_TRUE(std::equal(image_.begin(), image_.end(), copy.begin() + 104 + n));
}

TEST_F(SealedFile, TwoSealsOfOneImageDifferFromTheEphemeralKeyOnButShareTheHash) {
  SealedBackup again = test::seal_for_test(image_, kHeader, random_);
  ASSERT_EQ(again.contents.size(), sealed_.contents.size());
  // The first 56 bytes come from the same key material, so they match; from offset 56 on, the
  // fresh random key changes every sampled run.
  EXPECT_TRUE(std::equal(again.contents.begin(), again.contents.begin() + 56, sealed_.contents.begin()));
  for (std::size_t at : {56, 88, 200, 4000})
    EXPECT_NE(std::vector(again.contents.begin() + at, again.contents.begin() + at + 8),
              std::vector(sealed_.contents.begin() + at, sealed_.contents.begin() + at + 8))
        << at;
  // Both seals hash the same plaintext, so the hashes match.
  EXPECT_EQ(again.hash, sealed_.hash);
}

// Each region of the file refuses a changed byte with its own message: the salt and the recipient key
// fail the password test, everything after them the tag; the header's length may also make the file
// look incomplete or no backup at all.
TEST_F(SealedFile, EveryFlippedByteIsRefusedWithItsRegionsMessage) {
  const Bytes& file = sealed_.contents;
  const std::size_t header_end = 104 + u32_at(file, 100);
  // The length bytes can shrink N so the header no longer parses, or grow it past the file
  // (incomplete). A flipped header byte may break the JSON, or keep it valid (for example 'B' to
  // 'b') and then fail the tag.
  auto expected = [&](std::size_t at) -> std::set<std::string_view> {
    if (at < 8) return {kNotBackup};
    if (at < 56) return {kWrongPassword};
    if (at < 100) return {kDamaged};
    if (at < 104) return {kNotBackup, kIncomplete, kDamaged};
    if (at < header_end) return {kNotBackup, kDamaged};
    return {kDamaged};
  };
  for (std::size_t at = 0; at < file.size(); ++at) {
    Bytes flipped = file;
    // XOR with 0x20 toggles one bit; in byte 103 it adds 0x20000000 to N.
    flipped[at] ^= 0x20;
    const std::string said = opening(flipped);
    ASSERT_TRUE(expected(at).contains(said)) << "byte " << at << ": " << (said.empty() ? "opened" : said);
  }
}

TEST_F(SealedFile, EveryShortenedFileIsRefused) {
  const Bytes& file = sealed_.contents;
  const std::size_t header_end = 104 + u32_at(file, 100);
  for (std::size_t size = 0; size < file.size(); ++size) {
    const std::string said = opening(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    // Below 104 bytes there is no full prefix. Below header_end + 16 there is no room for the tag.
    // Anything else is complete but fails the tag.
    std::string_view expected = size < 104 ? kNotBackup : size < header_end + 16 ? kIncomplete : kDamaged;
    ASSERT_EQ(said, expected) << size;
  }
  // Reading (and inspecting) tells only the short and incomplete ones; the rest fail at the tag.
  for (std::size_t size = 0; size <= header_end + 16; ++size) {
    std::string_view expected = size < 104 ? kNotBackup : size < header_end + 16 ? kIncomplete : "";
    ASSERT_EQ(reading(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size))), expected)
        << size;
  }
}

TEST_F(SealedFile, AnotherPasswordIsTheWrongPassword) {
  Bytes copy = sealed_.contents;
  auto opened =
      open_backup(copy, [](const BackupSalt& salt) { return derive_backup_keys("not it at all", salt); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), AppError::invalid({{"password", std::string(kWrongPassword)}}));
  // A failed open leaves the caller's bytes unchanged.
  EXPECT_EQ(copy, sealed_.contents);
}

TEST_F(SealedFile, ARandomSourceThatFailsMakesNoFile) {
  // The fake platform's random source fails, and its text is carried into the message.
  random_.random_error = "no entropy";
  auto sealed = seal_image(image_, kHeader, test::backup_material(), random_);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message(), "Couldn't make a random key: no entropy");
}

// A key of low order gives an all-zero shared secret, which would seal to no secret at all.
TEST_F(SealedFile, ALowOrderKeyIsRefusedOnBothSides) {
  KeyMaterial low = test::backup_material();
  low.public_key = {};
  auto sealed = seal_image(image_, kHeader, low, random_);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message(), "Couldn't encrypt the backup.");

  Bytes file = sealed_.contents;
  // The salt and recipient key are untouched, so this fails as damaged rather than as a wrong
  // password.
  std::fill(file.begin() + 56, file.begin() + 88, 0);  // the ephemeral key
  EXPECT_EQ(opening(file), kDamaged);
}

struct HeaderCase {
  const char* name;
  std::string text;
  // Number of bytes written after the header text.
  std::size_t after;
  std::string_view message;  // "" when it reads
};

TEST(BackupFileReader, TakesOnlyAWellFormedHeader) {
  const std::string good = R"({"centre":"A","createdAt":"2026-12-09T16:05:09","schema":2,"size":5})";
  // The reader accepts unknown keys, surrounding white space, a negative schema and the largest
  // u64 size. It refuses duplicate or missing keys, floats, overflow, wrong types, trailing data,
  // non-objects and non-UTF-8 text.
  const HeaderCase cases[] = {
      {"exactly N + 120 bytes", good, 16, ""},
      {"an extra key", R"({"centre":"A","createdAt":"x","schema":2,"size":5,"future":[1]})", 16, ""},
      {"white space around", " \t\r\n" + good + " \n", 16, ""},
      {"a negative schema", R"({"centre":"A","createdAt":"x","schema":-1,"size":5})", 16, ""},
      {"the largest size", R"({"centre":"A","createdAt":"x","schema":2,"size":18446744073709551615})", 16,
       ""},
      {"empty (N = 0)", "", 16, kNotBackup},
      {"a key twice", R"({"centre":"A","centre":"B","createdAt":"x","schema":2,"size":5})", 16, kNotBackup},
      {"a missing key", R"({"centre":"A","createdAt":"x","schema":2})", 16, kNotBackup},
      {"a float schema", R"({"centre":"A","createdAt":"x","schema":2.0,"size":5})", 16, kNotBackup},
      {"a schema past i64", R"({"centre":"A","createdAt":"x","schema":9223372036854775808,"size":5})", 16,
       kNotBackup},
      {"a size past u64", R"({"centre":"A","createdAt":"x","schema":2,"size":18446744073709551616})", 16,
       kNotBackup},
      {"a negative size", R"({"centre":"A","createdAt":"x","schema":2,"size":-5})", 16, kNotBackup},
      {"a centre of another type", R"({"centre":7,"createdAt":"x","schema":2,"size":5})", 16, kNotBackup},
      {"trailing bytes", good + "x", 16, kNotBackup},
      {"two objects", good + good, 16, kNotBackup},
      {"not an object", "[1,2]", 16, kNotBackup},
      {"bytes that are not UTF-8", R"({"centre":"\xff","createdAt":"x","schema":2,"size":5})", 16,
       kNotBackup},
      {"one byte short of the tag", good, 15, kIncomplete},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reading(file_with_header(c.text, c.after)), c.message);
  }
  auto read = read_backup_file(file_with_header(good));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->header, (Header{"A", "2026-12-09T16:05:09", 2, 5}));
  // sealed is everything after the header, here just the 16 zero tag bytes; aad is the whole
  // prefix through the header's end.
  EXPECT_EQ(read->sealed.size(), 16u);
  EXPECT_EQ(read->aad.size(), 104 + good.size());
}

TEST(BackupFileReader, TellsAShortFileFromAnIncompleteOne) {
  Bytes short_one = file_with_header("{}", 0);
  // 103 bytes is one short of the 104-byte prefix.
  short_one.resize(103);
  EXPECT_EQ(reading(short_one), kNotBackup);
  EXPECT_EQ(reading({}), kNotBackup);
  Bytes other_magic = file_with_header("{}");
  // Changes only the last character of the magic.
  other_magic[7] = '2';
  EXPECT_EQ(reading(other_magic), kNotBackup);
  // N near 2^32 must not wrap around in the length test.
  Bytes huge = file_with_header("{}");
  // N becomes 0xFFFFFFFF. In 32-bit arithmetic 104 + N + 16 wraps to 119, which this 122-byte file
  // would wrongly satisfy.
  for (std::size_t i = 100; i < 104; ++i)
    huge[i] = 0xFF;
  EXPECT_EQ(reading(huge), kIncomplete);
}

}  // namespace
}  // namespace quorva
