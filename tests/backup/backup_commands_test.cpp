// The backup commands through the dispatcher: who may call them, the password form, the page, the
// folder choice and "Back up now".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/backup_support.hpp"
#include "backup/destinations.hpp"
#include "store/settings.hpp"

namespace quorva::test {
namespace {

namespace fs = std::filesystem;

// Builds the expected invalid-input envelope with its problems in the order given. nlohmann::json
// sorts object keys, so the dump reads "kind" before "problems", as in the dispatcher's answer.
std::string problems(const std::vector<std::pair<std::string, std::string>>& list) {
  nlohmann::json out = {{"err", {{"kind", "invalid"}, {"problems", nlohmann::json::array()}}}};
  for (const auto& [field, message] : list)
    out["err"]["problems"].push_back({field, message});
  return out.dump();
}

// current becomes JSON null when absent, so tests can tell a missing current password from an
// empty one.
std::string password_args(std::optional<std::string> current, std::string password, std::string again) {
  nlohmann::json args = {{"password", password}, {"again", again}};
  args["current"] = current ? nlohmann::json(*current) : nlohmann::json(nullptr);
  return args.dump();
}

class BackupCommands : public CommandFixture {
 protected:
  // The fixture is started with kBackupNow, the moment that the expected backup file name and
  // stamps are built from.
  BackupCommands() : CommandFixture(kBackupNow) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
  }
  // .value() fails the test if the read itself errors. An unset key reads as "".
  std::string setting(std::string_view key) { return get_setting(db(), key).value().value_or(""); }
  // The action is pasted into the SQL, so only literals from these tests are passed.
  std::int64_t audits(std::string_view action) {
    return count("SELECT count(*) FROM audit_log WHERE action = '" + std::string(action) + "'");
  }
};

// Each of the six commands is refused to signed-in office staff with its own wording; inspect and
// restore share one. After sign-out, all six give the signed-out message. The args carry every
// field any command reads, so the check is the refusal itself and not a missing field.
TEST_F(BackupCommands, AreForTheOwnerAlone) {
  const std::pair<const char*, const char*> commands[] = {
      {"backup_password", "set the backup password"},
      {"backup_now", "make a backup"},
      {"backup_page", "see backups"},
      {"backup_folder", "change where backups go"},
      {"backup_inspect", "restore a backup"},
      {"backup_restore", "restore a backup"},
  };
  const std::string args = R"({"current":null,"password":"x","again":"x","folder":null,"data":""})";
  add_office_staff("Ravi", "3691");
  // Only the "ok" opening of the answer is checked, to confirm the staff session exists.
  ASSERT_EQ(call("office_sign_in", R"({"staffId":2,"pin":"3691"})").substr(0, 6), R"({"ok":)");
  for (const auto& [command, action] : commands)
    EXPECT_EQ(call(command, args), failed("Only the owner can " + std::string(action) + ".")) << command;
  call("office_sign_out");
  for (const auto& [command, action] : commands)
    EXPECT_EQ(call(command, args), failed("You have been signed out. Please sign in again.")) << command;
}

// A second app in its own folder, set up with no centre and no one signed in. Inspect and restore
// still run until reading the data URL fails. The page, by contrast, asks for sign-in. answer_call
// returns the bare error, not the envelope.
TEST_F(BackupCommands, MayInspectAndRestoreBeforeTheCentreIsSetUp) {
  TempDir other;
  AppHandle app(std::make_shared<FakePlatform>(other.path()));
  ASSERT_TRUE(app_setup(app, nullptr, Workers::Off));
  for (const char* command : {"backup_inspect", "backup_restore"}) {
    const auto answer = answer_call({command, R"({"data":"data:,@","password":""})", &app, nullptr});
    EXPECT_EQ(answer.json, R"({"kind":"failed","message":"Couldn't read that file."})") << command;
  }
  EXPECT_EQ(answer_call({"backup_page", "{}", &app, nullptr}).json,
            R"({"kind":"failed","message":"You have been signed out. Please sign in again."})");
}

// Seven "é" are fourteen bytes yet are refused as too short, so length is counted in characters.
// The salt stays unset until a save passes all checks. It is then 32 hex digits and the public key
// 64.
TEST_F(BackupCommands, SetAPasswordOnceItPassesItsChecks) {
  // No password yet: "current" is not looked at.
  EXPECT_EQ(call("backup_password", password_args("wrong", "ééééééé", "x")),
            problems({{"password", "Use at least 8 characters. A short sentence is easy to remember."}}));
  EXPECT_EQ(call("backup_password", password_args("wrong", "éééééééé", "éééééééx")),
            problems({{"again", "The two passwords don't match."}}));
  EXPECT_EQ(setting("backup.salt"), "");
  EXPECT_EQ(call("backup_password", password_args("wrong", "éééééééé", "éééééééé")), R"({"ok":null})");
  const std::string salt = setting("backup.salt");
  const std::string public_key = setting("backup.public_key");
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_EQ(public_key.size(), 64u);
  EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(public_key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(audits("backup.password_set"), 1);
  // The owner's row is staff 1; setting a password audits it with no detail.
  EXPECT_EQ(
      count("SELECT count(*) FROM audit_log WHERE action = 'backup.password_set' AND actor_kind = 'staff' "
            "AND actor_id = 1 AND detail IS NULL"),
      1);
}

// Once a password exists, current is required. Empty and null both get "Enter"; the wrong text
// gets "isn't". A wrong current and a short password are both reported, current first. The key is
// untouched by every refusal.
TEST_F(BackupCommands, ChangeThePasswordOnlyWithTheCurrentOne) {
  ASSERT_EQ(call("backup_password", password_args(std::nullopt, "eight chars ", "eight chars ")),
            R"({"ok":null})");
  const std::string first_key = setting("backup.public_key");
  const std::pair<std::string, std::string> cases[] = {
      {password_args("", "a new password", "a new password"),
       problems({{"current", "Enter the current backup password."}})},
      {password_args(std::nullopt, "a new password", "a new password"),
       problems({{"current", "Enter the current backup password."}})},
      // The trailing space belongs to the password.
      {password_args("eight chars", "a new password", "a new password"),
       problems({{"current", "That isn't the current backup password."}})},
      {password_args("eight chars", "short", "short"),
       problems({{"current", "That isn't the current backup password."},
                 {"password", "Use at least 8 characters. A short sentence is easy to remember."}})},
  };
  for (const auto& [args, answer] : cases)
    EXPECT_EQ(call("backup_password", args), answer) << args;
  EXPECT_EQ(setting("backup.public_key"), first_key);

  // The same password again gets a new salt and so a new key.
  EXPECT_EQ(call("backup_password", password_args("eight chars ", "eight chars ", "eight chars ")),
            R"({"ok":null})");
  EXPECT_NE(setting("backup.public_key"), first_key);
  EXPECT_EQ(audits("backup.password_change"), 1);
}

TEST_F(BackupCommands, TakeMalformedStoredKeysAsNoPassword) {
  store_backup_keys(db());
  // Salts of 31 and 33 hex digits, and one holding "g", each make the stored keys count as no
  // password at all.
  for (const char* salt : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                           "0123456789abcdef0123456789abcdeg"}) {
    SCOPED_TRACE(salt);
    ASSERT_TRUE(set_setting(db(), "backup.salt", salt));
    EXPECT_EQ(call("backup_page").substr(0, 26), R"({"ok":{"hasPassword":false)");
    EXPECT_EQ(call("backup_now"), failed("Set the backup password first."));
  }
  // Setting a password over a malformed salt is audited as a new set, not a change. That makes
  // two, counting the one store_backup_keys wrote.
  EXPECT_EQ(call("backup_password", password_args(std::nullopt, "eight chars", "eight chars")),
            R"({"ok":null})");
  EXPECT_EQ(audits("backup.password_set"), 2);
}

// A chosen folder in backup.json takes the drive's place; driveFound still reports the drive the
// platform found. Each destination's "last" is looked up by its exact folder path in
// backup-state.json. Destinations with no entry show all nulls.
TEST_F(BackupCommands, ShowThePageWithEveryPlaceAndItsLastResult) {
  store_backup_keys(db());
  const fs::path data = state_->data_dir;
  fs::create_directories(dir_ / "OneDrive");
  fs::create_directories(dir_ / "My Drive");
  platform_->google_drive = dir_ / "My Drive";
  platform_->removable = {dir_ / "E"};
  write_file(data / "backup.json", R"({"folder": ")" + (dir_ / "OneDrive").string() + R"("})");
  const std::string pen_folder = (dir_ / "E" / "Quorva backups" / "Bright Future").string();
  // The stored result is keyed by the pen drive's backup folder, so only the pen drive shows it.
  write_file(data / "backup-state.json",
             R"({")" + pen_folder +
                 R"(": {"at": "2026-11-16T15:00:00", "hash": null, "file": null, "error": "No space"}})");
  const std::string d = dir_.path().string();
  const std::string pc = (data / "backups").string();
  EXPECT_EQ(
      call("backup_page"),
      R"({"ok":{"hasPassword":true,"destinations":[)"
      R"({"place":"drive","root":")" +
          d + R"(/OneDrive","folder":")" + d +
          R"(/OneDrive/Quorva backups/Bright Future","last":{"at":null,"hash":null,"file":null,"error":null}},)"
          R"({"place":"penDrive","root":")" +
          d + R"(/E","folder":")" + pen_folder +
          R"(","last":{"at":"2026-11-16T15:00:00","hash":null,"file":null,"error":"No space"}},)"
          R"({"place":"thisPc","root":")" +
          pc + R"(","folder":")" + pc +
          R"(","last":{"at":null,"hash":null,"file":null,"error":null}}],)"
          R"("folder":")" +
          d + R"(/OneDrive","driveFound":")" + d + R"(/My Drive","keepDays":30}})");
}

// The folder is trimmed of spaces and tabs and must be an existing directory. A file, a missing
// path or a NUL inside is refused and keeps the earlier choice. Blank or null clears it, and
// backup.json stores null.
TEST_F(BackupCommands, ChooseAFolderOnlyWhenItExists) {
  fs::create_directories(dir_ / "Backups");
  write_file(dir_ / "a file", "x");
  const fs::path config = state_->data_dir / "backup.json";
  auto folder_of = [&] { return load_backup_config(state_->data_dir).folder; };

  EXPECT_EQ(call("backup_folder", R"({"folder":"  )" + (dir_ / "Backups").string() + R"(\t "})"),
            R"({"ok":null})");
  EXPECT_EQ(folder_of(), (dir_ / "Backups").string());
  const std::string not_there = problems({{"folder", "That folder doesn't exist on this PC."}});
  EXPECT_EQ(call("backup_folder", R"({"folder":")" + (dir_ / "a file").string() + R"("})"), not_there);
  EXPECT_EQ(call("backup_folder", R"({"folder":")" + (dir_ / "Gone").string() + R"("})"), not_there);
  // A NUL would cut the path short where the system reads it.
  EXPECT_EQ(call("backup_folder", R"({"folder":")" + (dir_ / "Backups").string() + R"(\u0000x"})"),
            not_there);
  EXPECT_EQ(folder_of(), (dir_ / "Backups").string());
  EXPECT_EQ(call("backup_folder", R"({"folder":"   "})"), R"({"ok":null})");
  EXPECT_EQ(read_file(config), "{\n  \"folder\": null\n}");
  EXPECT_EQ(call("backup_folder", R"({"folder":")" + (dir_ / "Backups").string() + R"("})"),
            R"({"ok":null})");
  EXPECT_EQ(call("backup_folder", R"({"folder":null})"), R"({"ok":null})");
  EXPECT_EQ(folder_of(), std::nullopt);

  // Where the file can't be written the choice is not taken.
  fs::create_directories(state_->data_dir / "backup.json.tmp");
  EXPECT_TRUE(call("backup_folder", R"({"folder":null})")
                  .starts_with(R"({"err":{"kind":"failed","message":"Couldn't save the backup folder: )"));
}

// No drive is found here, so one backup goes to the pen drive and one to this PC. The file is
// named from kBackupNow's local time. A second run with no data change reports both as unchanged.
TEST_F(BackupCommands, BackUpNowToEveryPlaceThenFindNothingChanged) {
  EXPECT_EQ(call("backup_now"), failed("Set the backup password first."));
  store_backup_keys(db());
  platform_->removable = {dir_ / "E"};
  const std::string pen = (dir_ / "E").string();
  const std::string pc = (state_->data_dir / "backups").string();
  EXPECT_EQ(call("backup_now"),
            R"({"ok":{"written":[")" + pen + R"(",")" + pc + R"("],"unchanged":[],"failed":[]}})");
  const fs::path file = state_->data_dir / "backups" / "Quorva 2026-11-16 1605.quorva";
  // Both destinations hold byte-identical copies.
  EXPECT_EQ(read_file(file), read_file(dir_ / "E" / "Quorva backups" / "Bright Future" / file.filename()));
  EXPECT_EQ(call("backup_now"),
            R"({"ok":{"written":[],"unchanged":[")" + pen + R"(",")" + pc + R"("],"failed":[]}})");
}

}  // namespace
}  // namespace quorva::test
