/*
 * Tests MemoryDatabase, a SQLite database held in memory. create starts an empty one, take_image
 * is called on an rvalue and hands back the file as bytes, and adopt or adopt_read_only open a
 * file lying at an offset and length inside a byte vector or a LargeBuffer. The tests round-trip
 * images through these calls. They also check that a write past an adopted buffer's end moves the
 * data into a growing buffer, that a read-only file refuses every write and keeps its bytes, and
 * that a real path attached from a memory connection becomes an encrypted file on disk.
 */
#include "store/memory_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.hpp"

namespace quorva::db {
namespace {

using test::TempDir;

// Builds a two-row table and returns its file. EXPECT is used instead of ASSERT because gtest's
// fatal assertions cannot return from a function that returns a value.
std::vector<std::uint8_t> made_image() {
  auto memory = MemoryDatabase::create();
  EXPECT_TRUE(memory);
  EXPECT_TRUE(memory->db().exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('one'), ('two');"));
  auto image = std::move(*memory).take_image();
  EXPECT_TRUE(image);
  return std::move(*image);
}

TEST(MemoryDatabase, GivesItsFileAsAnImageAndOpensOneFromTheMiddleOfABuffer) {
  auto image = made_image();
  // The image is at least one 512-byte page and starts with SQLite's plain header text, so
  // take_image gives the unencrypted file.
  ASSERT_GE(image.size(), 512u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 15), "SQLite format 3");

  // The image sits 100 bytes in, with 16 bytes of 0xEE after it, so adopt must use exactly offset
  // 100 and length image.size() and ignore the filler on both sides.
  std::vector<std::uint8_t> buffer(100 + image.size() + 16, 0xEE);
  std::ranges::copy(image, buffer.begin() + 100);
  auto reopened = MemoryDatabase::adopt(std::move(buffer), 100, image.size());
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_EQ(reopened->db().one_text("SELECT group_concat(v) FROM t").value(), "one,two");
  ASSERT_TRUE(reopened->db().exec("INSERT INTO t VALUES ('three')"));
  EXPECT_EQ(reopened->db().one_int("SELECT count(*) FROM t").value(), 3);

  // Offset 8 plus length 4 reaches byte 12, past the 10-byte buffer, so adopt refuses.
  EXPECT_FALSE(MemoryDatabase::adopt(std::vector<std::uint8_t>(10), 8, 4));
}

// A large buffer is read where it lies; a write past its end moves the file into a growing buffer, whose
// image holds every row.
TEST(MemoryDatabase, OpensALargeBufferInPlaceAndGrowsPastIt) {
  const auto image = made_image();
  auto buffer = platform::LargeBuffer::allocate(100 + image.size() + 16);
  ASSERT_TRUE(buffer);
  std::copy(image.begin(), image.end(), buffer->data() + 100);
  auto reopened = MemoryDatabase::adopt(std::move(*buffer), 100, image.size());
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_EQ(reopened->db().one_text("SELECT group_concat(v) FROM t").value(), "one,two");
  // hex of a 50000-byte zeroblob is 100000 characters, more than the adopted buffer holds. The
  // write must therefore grow the file, and the image taken afterwards passes 100000 bytes.
  ASSERT_TRUE(reopened->db().exec("INSERT INTO t VALUES (hex(zeroblob(50000)))"));
  auto grown = std::move(*reopened).take_image();
  ASSERT_TRUE(grown);
  EXPECT_GT(grown->size(), 100000u);
  auto again = MemoryDatabase::adopt(std::move(*grown), 0, grown->size());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->db().one_int("SELECT count(*) FROM t").value(), 3);

  EXPECT_FALSE(MemoryDatabase::adopt(std::move(*platform::LargeBuffer::allocate(10)), 8, 4));
}

// A file opened only to be read keeps its bytes whatever is asked of it.
TEST(MemoryDatabase, RefusesEveryWriteToAReadOnlyFile) {
  const auto image = made_image();
  // Each call opens a fresh read-only database over its own copy of the image. It also returns the
  // address of the buffer's bytes, taken before the buffer moves into adopt_read_only, so those
  // very bytes can be compared after each refused write.
  auto read_only = [&] {
    auto buffer = platform::LargeBuffer::allocate(image.size());
    EXPECT_TRUE(buffer);
    std::copy(image.begin(), image.end(), buffer->data());
    const std::uint8_t* bytes = buffer->data();
    auto opened = MemoryDatabase::adopt_read_only(std::move(*buffer), 0, image.size());
    EXPECT_TRUE(opened) << opened.error().text();
    return std::pair(std::move(*opened), bytes);
  };
  // Insert, delete, create table, user_version and VACUUM each get a fresh database, so one
  // refused write cannot hide another's effect.
  for (const char* write : {"INSERT INTO t VALUES (hex(zeroblob(50000)))", "DELETE FROM t",
                            "CREATE TABLE u (v)", "PRAGMA user_version = 7", "VACUUM"}) {
    SCOPED_TRACE(write);
    auto [opened, bytes] = read_only();
    EXPECT_FALSE(opened.db().exec(write));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes));
  }
  auto [opened, bytes] = read_only();
  EXPECT_EQ(opened.db().one_text("SELECT group_concat(v) FROM t").value(), "one,two");
  EXPECT_EQ(opened.db().one_text("PRAGMA integrity_check").value(), "ok");
}

// An ATTACH from a memory connection goes through the memory VFS, which hands real paths on to the
// default one: the file lands on disk, encrypted when a key is given, and other memory names stay apart.
TEST(MemoryDatabase, PassesAttachedRealPathsToTheDefaultVfs) {
  TempDir dir;
  auto memory = MemoryDatabase::create();
  ASSERT_TRUE(memory);
  ASSERT_TRUE(memory->db().exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept');"));
  const auto path = dir / "out.db";
  // With a key, the attached out.db is encrypted. sqlcipher_export copies the main database into
  // it, so the written file must not start with the plain header.
  ASSERT_TRUE(memory->db().attach(path, "enc", test::test_key(0xaa)));
  ASSERT_TRUE(memory->db().exec("SELECT sqlcipher_export('enc'); DETACH DATABASE enc;"));
  const std::string written = test::read_file(path);
  ASSERT_GT(written.size(), 0u);
  EXPECT_NE(written.substr(0, 15), "SQLite format 3");

  auto opened = Db::open(path, test::test_key(0xaa));
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ((*opened)->one_text("SELECT v FROM t").value(), "kept");

  // A second memory database cannot see the first one's table t, so memory names stay apart.
  auto other = MemoryDatabase::create();
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->db().exec("SELECT * FROM t"));
}

TEST(MemoryDatabase, GrowsToTheSizeOfALargeCopy) {
  auto memory = MemoryDatabase::create();
  ASSERT_TRUE(memory);
  // 8 << 20 reserves 8 MiB ahead. The 2000 rows of 2000 random bytes come to about 4 MB, so the
  // image must pass 4000000 bytes and still pass integrity_check once adopted.
  memory->reserve(8 << 20);
  ASSERT_TRUE(
      memory->db().exec("CREATE TABLE t (v BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                        "FROM n WHERE i < 2000) "
                        "INSERT INTO t SELECT randomblob(2000) FROM n;"));
  auto image = std::move(*memory).take_image();
  ASSERT_TRUE(image);
  const std::size_t size = image->size();
  EXPECT_GT(size, 4000000u);
  auto reopened = MemoryDatabase::adopt(std::move(*image), 0, size);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->db().one_text("PRAGMA integrity_check").value(), "ok");
}

}  // namespace
}  // namespace quorva::db
