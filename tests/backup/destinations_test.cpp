/*
 * Tests how backup destinations are listed and named, and how backup.json and backup-state.json
 * are read and written. FakePlatform's google_drive and removable fields decide which places are
 * found. Listed reduces each Destination to place, root and folder so whole lists compare with one
 * EXPECT_EQ.
 */
#include "backup/destinations.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using test::FakePlatform;
using test::read_file;
using test::TempDir;
using test::write_file;

struct Listed {
  BackupPlace place;
  std::string root;
  std::string folder;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const std::vector<Destination>& destinations) {
  std::vector<Listed> out;
  for (const Destination& d : destinations)
    out.push_back({d.place, d.root, d.folder});
  return out;
}

class Destinations : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path data_ = dir_ / "data";
  FakePlatform platform_{dir_.path()};
  // This PC's backup folder is both its root and its folder.
  std::string this_pc_ = (data_ / "backups").string();

  void SetUp() override { fs::create_directories(data_); }
  std::vector<Listed> list(std::string_view centre = "Bright Future") {
    return listed(backup_destinations(platform_, data_, centre));
  }
};

// With nothing found, only this PC is listed. Otherwise the drive comes first, then pen drives in
// platform order, then this PC. Drive and pen folders get the backups subfolder and the centre
// name appended.
TEST_F(Destinations, AreTheDriveThenEachPenDriveThenThisPc) {
  EXPECT_EQ(list(), (std::vector<Listed>{{BackupPlace::ThisPc, this_pc_, this_pc_}}));

  platform_.google_drive = "/home/office/Google Drive/My Drive";
  platform_.removable = {"/media/E", "/media/F"};
  EXPECT_EQ(list(), (std::vector<Listed>{
                        {BackupPlace::Drive, "/home/office/Google Drive/My Drive",
                         "/home/office/Google Drive/My Drive/Quorva backups/Bright Future"},
                        {BackupPlace::PenDrive, "/media/E", "/media/E/Quorva backups/Bright Future"},
                        {BackupPlace::PenDrive, "/media/F", "/media/F/Quorva backups/Bright Future"},
                        {BackupPlace::ThisPc, this_pc_, this_pc_},
                    }));

  // A chosen folder takes the drive's place, whether or not it exists.
  write_file(data_ / "backup.json", "{\n  \"folder\": \"/srv/gone\"\n}");
  EXPECT_EQ(list().front(),
            (Listed{BackupPlace::Drive, "/srv/gone", "/srv/gone/Quorva backups/Bright Future"}));
}

// A null, unparsable, missing, non-string or non-object folder all load as no choice, and the
// found drive is used. A wrongly typed "at", an array entry, an array at the top or truncated JSON
// all load as an empty state.
TEST_F(Destinations, ReadBrokenOrMistypedFilesAsAbsent) {
  platform_.google_drive = "/gd";
  const char* configs[] = {"{\"folder\": null}", "{not json", "{}",
                           "{\"folder\": 7}",    "[\"/x\"]",  "\xff\xfe"};
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    write_file(data_ / "backup.json", config);
    EXPECT_EQ(load_backup_config(data_).folder, std::nullopt);
    EXPECT_EQ(list().front().root, "/gd");
  }
  const char* states[] = {"{\"/x\": {\"at\": 5}}", "{\"/x\": []}", "[]",
                          "{\"/x\": {\"at\": \"2026-03-14T09:30:05\""};
  for (const char* state : states) {
    SCOPED_TRACE(state);
    write_file(data_ / "backup-state.json", state);
    EXPECT_TRUE(load_backup_state(data_).empty());
  }
}

// Lookup is by exact path: the key with a trailing slash is ignored, and "/media/e" does not match
// "/media/E". Unknown keys are ignored. Fields missing from an entry read as null.
TEST_F(Destinations, TakeTheStoredResultOfExactlyTheirFolder) {
  write_file(data_ / "backup-state.json",
             R"({")" + this_pc_ +
                 R"(": {"at": "2026-03-14T09:30:05", "hash": "ab", "file": "/f", "error": null, "x": 1},
                 ")" +
                 this_pc_ + R"(/": {"at": "2026-03-14T09:31:05"},
                 "/media/e/Quorva backups/Bright Future": {"error": "gone"}})");
  platform_.removable = {"/media/E"};
  auto destinations = backup_destinations(platform_, data_, "Bright Future");
  ASSERT_EQ(destinations.size(), 2u);
  EXPECT_EQ(destinations[0].last, Last{});  // another letter case is another folder
  EXPECT_EQ(destinations[1].last, (Last{"2026-03-14T09:30:05", "ab", "/f", std::nullopt}));
}

// Separators and punctuation become spaces, runs of spaces collapse and trailing dots go. Each
// ".lnk" ending is stripped, and an empty result falls back to "Quorva".
TEST(BackupFolderName, IsTheCentreNameMadeSafeAndKeptToOneFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Maths/Science: Hub.", "Maths Science Hub"},
      {"", "Quorva"},
      {". . .", "Quorva"},
      {"..", "Quorva"},
      {"/", "Quorva"},
      {"\x01\x1f", "Quorva"},
      {"Notes.lnk", "Notes"},
      {"x .lnk.lnk", "x"},
      {".lnk", "Quorva"},
      {"  A   <b>  ", "A b"},
  };
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(backup_folder_in(name, "/r"), fs::path("/r/Quorva backups") / folder);
  }
}

// Files are written with two-space indents and escaped backslashes, and state keys come out
// sorted. The state loads back equal, and no temporary file remains.
TEST(BackupFiles, AreWrittenWholeInTheirFormat) {
  TempDir dir;
  ASSERT_TRUE(save_backup_config(dir.path(), {"D:\\Backups"}));
  EXPECT_EQ(read_file(dir / "backup.json"), "{\n  \"folder\": \"D:\\\\Backups\"\n}");
  ASSERT_TRUE(save_backup_config(dir.path(), {std::nullopt}));
  EXPECT_EQ(read_file(dir / "backup.json"), "{\n  \"folder\": null\n}");

  BackupState state;
  state["/b"] = Last{"2026-03-14T09:30:05", "cd", "/b/f.quorva", std::nullopt};
  state["/a"] = Last{std::nullopt, std::nullopt, std::nullopt, "Permission denied"};
  ASSERT_TRUE(save_backup_state(dir.path(), state));
  EXPECT_EQ(read_file(dir / "backup-state.json"), R"({
  "/a": {
    "at": null,
    "hash": null,
    "file": null,
    "error": "Permission denied"
  },
  "/b": {
    "at": "2026-03-14T09:30:05",
    "hash": "cd",
    "file": "/b/f.quorva",
    "error": null
  }
})");
  EXPECT_EQ(load_backup_state(dir.path()), state);
  EXPECT_FALSE(fs::exists(dir / "backup-state.json.tmp"));
}

TEST(BackupFiles, ShowAPathThatIsNotUtf8WithReplacementCharacters) {
  // The lone byte 0xE9 is invalid UTF-8 and is shown as the replacement character U+FFFD.
  EXPECT_EQ(path_text("/media/caf\xe9"), "/media/caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace quorva
