/*
 * Tests exporting the live database as a sealed backup. Without a password nothing is made; once
 * backup keys are stored, the sealed file's header and its decrypted image are checked against the
 * live data, and the live connection must keep only "main" attached. The fixture's helpers list
 * attached databases and open a sealed file with a quick key derivation to cut out the plain
 * image. Snapshot tests check that a snapshot of the live folder exports the data as they stood
 * and holds back log checkpoints until its export ends.
 */
#include "backup/export.hpp"

#include <gtest/gtest.h>

#include "backup/backup_support.hpp"
#include "base/text.hpp"
#include "store/memory_db.hpp"

namespace quorva::test {
namespace {

namespace fs = std::filesystem;

class Export : public CommandFixture {
 protected:
  std::vector<std::string> attached() {
    std::vector<std::string> names;
    auto q = db().query("PRAGMA database_list");
    while (q && q->next().value_or(false))
      names.push_back(q->text(1));
    return names;
  }
  // Opens the sealed bytes with the quick derivation and returns only the image_size bytes that
  // start at image_offset, which are the plain database image.
  std::vector<std::uint8_t> open_image(const SealedBackup& sealed) {
    std::vector<std::uint8_t> bytes = sealed.contents;
    auto opened = open_backup(bytes, fast_derive());
    EXPECT_TRUE(opened) << opened.error().text();
    return {bytes.begin() + static_cast<std::ptrdiff_t>(opened->image_offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(opened->image_offset + opened->image_size)};
  }
};

TEST_F(Export, MakesNothingAndAttachesNothingWithoutAPassword) {
  auto sealed = export_backup(db(), kBackupNow, *platform_);
  ASSERT_TRUE(sealed);
  // The outer result holds a value, so this is not an error, but that value is empty: no backup is
  // made.
  EXPECT_FALSE(*sealed);
  EXPECT_EQ(attached(), (std::vector<std::string>{"main"}));
}

TEST_F(Export, SealsAPlainImageOfEveryTableWithTheLiveVersion) {
  store_backup_keys(db());  // before the centre is set up
  auto sealed = export_backup(db(), kBackupNow, *platform_);
  ASSERT_TRUE(sealed && *sealed) << (sealed ? "" : sealed.error().text());
  auto file = read_backup_file((*sealed)->contents);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->header.centre, "");
  EXPECT_EQ(file->header.created_at, "2026-11-16T16:05:09");
  EXPECT_EQ(file->header.schema, 2);

  const std::vector<std::uint8_t> image = open_image(**sealed);
  EXPECT_EQ(file->header.size, image.size());
  // These 15 bytes begin every unencrypted SQLite file, so the image inside the seal is plain.
  EXPECT_EQ(std::string(image.begin(), image.begin() + 15), "SQLite format 3");
  // Opens the image in memory from offset 0 over its whole length, without writing it to disk.
  auto copy = db::MemoryDatabase::adopt(image, 0, image.size());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->db().user_version().value(), 2);
  EXPECT_EQ(copy->db().one_text("SELECT value FROM settings WHERE key = 'backup.salt'").value(),
            hex_lower(backup_material().salt));
  // The live database goes on as it was, with nothing left attached.
  EXPECT_EQ(attached(), (std::vector<std::string>{"main"}));
}

TEST_F(Export, GivesTheSameHashForUnchangedDataAndAnotherAfterAChange) {
  set_up_centre_and_owner();
  store_backup_keys(db());
  auto first = export_backup(db(), kBackupNow, *platform_);
  auto second = export_backup(db(), kBackupNow + 60, *platform_);
  ASSERT_TRUE(first && *first && second && *second);
  // Only the time differs between the two exports, so the time does not enter the hash.
  EXPECT_EQ((*first)->hash, (*second)->hash);
  EXPECT_EQ(read_backup_file((*first)->contents)->header.centre, "Bright Future");
  ASSERT_TRUE(db().exec("INSERT INTO settings (key, value) VALUES ('x.y', 'z')"));
  auto third = export_backup(db(), kBackupNow + 120, *platform_);
  ASSERT_TRUE(third && *third);
  EXPECT_NE((*third)->hash, (*first)->hash);
}

// A snapshot taken under the lock exports the data as they stood then, while the office writes on beside
// it; until its export ends, the log can't be copied into the file past it.
TEST_F(Export, ExportsASnapshotAsItStoodWhileTheOfficeWritesOn) {
  set_up_centre_and_owner();
  store_backup_keys(db());
  auto export_now = [&] {
    auto snapshot = snapshot_of_live(*platform_, state_->data_dir);
    EXPECT_TRUE(snapshot) << snapshot.error().text();
    auto exported = snapshot->export_image(kBackupNow);
    EXPECT_TRUE(exported && *exported) << (exported ? "" : exported.error().text());
    return std::move(**exported);
  };
  const ExportedImage at_the_time = export_now();
  auto snapshot = snapshot_of_live(*platform_, state_->data_dir);
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(db().exec("INSERT INTO settings (key, value) VALUES ('x.y', 'written after')"));
  // Frames in the log, and how many of them a checkpoint could copy into the file.
  auto log_and_copied = [&] {
    // A PASSIVE checkpoint returns one row; column 1 counts frames in the log and column 2 the
    // frames it copied into the file.
    auto q = db().query("PRAGMA wal_checkpoint(PASSIVE)");
    EXPECT_TRUE(q && q->next().value_or(false));
    return std::pair(q->int64(1), q->int64(2));
  };
  const auto [log, copied] = log_and_copied();
  // The open snapshot still reads the file as it was, so the frame written after it can't be
  // copied past it.
  EXPECT_LT(copied, log);

  auto exported = snapshot->export_image(kBackupNow);
  ASSERT_TRUE(exported && *exported) << (exported ? "" : exported.error().text());
  // The export matches the first one byte for byte, so the row inserted after the snapshot is
  // absent.
  EXPECT_TRUE((*exported)->image == at_the_time.image);
  EXPECT_EQ((*exported)->header, at_the_time.header);
  const auto [log_after, copied_after] = log_and_copied();
  // Once the export has ended the snapshot, the checkpoint copies every frame.
  EXPECT_EQ(copied_after, log_after);
  EXPECT_EQ(db().one_text("SELECT value FROM settings WHERE key = 'x.y'").value(), "written after");
  EXPECT_FALSE(snapshot->export_image(kBackupNow));  // it ended with the export
}

// Without a password the snapshot gives nothing, and ends when it goes.
TEST_F(Export, EndsASnapshotThatGivesNothing) {
  {
    auto snapshot = snapshot_of_live(*platform_, state_->data_dir);
    ASSERT_TRUE(snapshot);
    auto exported = snapshot->export_image(kBackupNow);
    ASSERT_TRUE(exported);
    EXPECT_FALSE(*exported);
  }
  auto q = db().query("PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(q && q->next().value_or(false));
  // Leaving the block destroyed the snapshot, so nothing holds the checkpoint back and every frame
  // is copied.
  EXPECT_EQ(q->int64(1), q->int64(2));
}

TEST_F(Export, LeavesNoPlainDatabaseOnDisk) {
  set_up_centre_and_owner();
  store_backup_keys(db());
  ASSERT_TRUE(export_backup(db(), kBackupNow, *platform_));
  // Every regular file under the test folder is checked, including any left beside the live
  // database.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_NE(read_file(entry.path()).substr(0, 15), "SQLite format 3") << entry.path();
  }
}

}  // namespace
}  // namespace quorva::test
