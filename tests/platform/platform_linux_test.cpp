/*
 * Tests LinuxPlatform against folders, files and environment variables it is pointed at. A
 * per-test user world under a temporary folder holds the home, config folder and machine id.
 * Sealing with protect and unprotect is tied to the user id, the machine id and a per-user secret
 * file. Other tests cover XDG folder lookup, random bytes and the executable path, desktop
 * launchers, same_entry, handing targets to xdg-open, removable drives read from mountinfo and
 * sysfs, and the drive folder under home. Scoped helpers set and restore the environment and the
 * working folder around each test.
 */
#include "platform/platform_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "support/test_support.hpp"

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every failed open of sealed data in the damage and wrong-owner cases must give this one message,
// whatever part was wrong.
constexpr const char* kSealedElsewhere = "The key file was sealed for another user or PC, or is damaged.";

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Only the permission bits are kept; a path that cannot be stat'ed gives 0, which never equals the
// 0700 or 0600 expected below.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted, because directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// A user's home, config folder and machine id inside one temporary folder.
struct UserWorld {
  TempDir dir;
  // Initialised from dir, so dir must stay declared before it. The home folder itself is not
  // created here; what exists under it is up to each test.
  fs::path home = dir / "home";

  UserWorld() { write_file(dir / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n"); }
  // Fields are, in order, home, data home, config home, machine id file and user id; 1000 is the
  // user the stored earlier seal was made for.
  LinuxPlatformConfig config(unsigned uid = 1000) const {
    return {home, home / ".local/share", home / ".config", dir / "machine-id", uid};
  }
  // Builds a new platform from the same config each time, so a call after a test rewrites the
  // machine id or removes the secret works from the files as they are then.
  LinuxPlatform platform(unsigned uid = 1000) const { return LinuxPlatform(config(uid)); }
  fs::path secret() const { return platform().seal_secret_path(); }
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is read before apply changes it, and nothing is stored when the variable was
    // unset, so the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { apply(old_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Kept as a pointer, so the name passed in must outlive this object, as the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformLinuxSeal, OpensAgainForTheSameUserOnTheSameMachine) {
  UserWorld world;
  // Sizes 0 and 5000 cover an empty payload and one far longer than the key; each payload byte is
  // i*7+1 so it is not uniform.
  for (std::size_t size : {0u, 1u, 32u, 5000u}) {
    SCOPED_TRACE(size);
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i)
      plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto sealed = world.platform().protect(plain);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // The seal adds 32 bytes whatever the size: a 4-byte magic, a 12-byte nonce and a 16-byte tag,
    // as the flip offsets in the next test assume.
    EXPECT_EQ(sealed->size(), size + 32);
    if (size >= 32) {  // shorter runs could turn up in random bytes by chance
      EXPECT_EQ(std::search(sealed->begin(), sealed->end(), plain.begin(), plain.end()), sealed->end());
    }
    auto again = world.platform().protect(plain);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*sealed, *again) << "each seal takes a fresh nonce";
    auto opened = world.platform().unprotect(*sealed);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(PlatformLinuxSeal, FailsForAnotherUserOrMachineAndForDamage) {
  struct Case {
    const char* name;
    std::function<std::expected<Bytes, std::string>(UserWorld&, Bytes)> open;
  };
  // The sealed bytes are taken by value, so each flip changes a copy; XOR with 0x01 toggles the
  // lowest bit at the index.
  auto flip_at = [](std::size_t index) {
    return [index](UserWorld& world, Bytes sealed) {
      sealed[index] ^= 0x01;
      return world.platform().unprotect(sealed);
    };
  };
  // For a 32-byte payload the seal is 64 bytes: offset 0 is the magic, 5 lies in the nonce
  // (4..15), 20 in the ciphertext (16..47) and 51 in the tag (48..63).
  const Case cases[] = {
      {"another user id",
       [](UserWorld& world, Bytes sealed) { return world.platform(1001).unprotect(sealed); }},
      {"another machine",
       [](UserWorld& world, Bytes sealed) {
         // A different id of the same shape, so the failure comes from the id's value and not from
         // a blank or missing file.
         write_file(world.dir / "machine-id", "0000000000000000000000000000000a\n");
         return world.platform().unprotect(sealed);
       }},
      {"another secret (the user's secret made anew)",
       [](UserWorld& world, Bytes sealed) {
         fs::remove(world.secret());
         // Protect makes a fresh secret once the old file is gone; the earlier seal must then fail
         // to open.
         EXPECT_TRUE(world.platform().protect(bytes_of("x")).has_value());
         return world.platform().unprotect(sealed);
       }},
      {"truncated by one byte",
       [](UserWorld& world, Bytes sealed) {
         sealed.pop_back();
         return world.platform().unprotect(sealed);
       }},
      {"header only",
       [](UserWorld& world, Bytes sealed) {
         // Sixteen bytes is shorter than the 32-byte overhead, so nothing past the nonce is left.
         sealed.resize(16);
         return world.platform().unprotect(sealed);
       }},
      {"empty", [](UserWorld& world, Bytes) { return world.platform().unprotect({}); }},
      {"flipped magic byte", flip_at(0)},
      {"flipped nonce byte", flip_at(5)},
      {"flipped ciphertext byte", flip_at(20)},
      {"flipped tag byte", flip_at(4 + 12 + 32 + 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case, so a case that rewrites the machine id or the secret cannot affect
    // the next.
    UserWorld world;
    Bytes plain(32, 0xAB);
    auto sealed = world.platform().protect(plain);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    auto opened = c.open(world, *sealed);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), kSealedElsewhere);
  }
}

// Two hex digits make one byte, for example "c0" gives 0xc0; a trailing odd digit is skipped.
Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// A db.key sealed by an earlier version, with its user's secret, for user 1000 on the world's machine:
// every later version must open it to the same key.
TEST(PlatformLinuxSeal, OpensAKeySealedByAnEarlierVersion) {
  UserWorld world;
  const Bytes secret = from_hex("274768a3c7cc632d8a86f5b3cefd05848961bc436a9f13b898185f30401fe594");
  const Bytes sealed = from_hex(
      "51564b317e9d6444bc267ccf937cf2b53bd8b589984b543a6b1ed7e5354e48e58e9dd35f048532a81da41691549f64c6f23e"
      "925e906bd034b3b0880b69d46e7b");
  fs::create_directories(world.secret().parent_path());
  // The secret is written before any protect, so the platform must use this file rather than make
  // its own.
  write_file(world.secret(), std::string(secret.begin(), secret.end()));
  Bytes key(32);
  // The expected key runs from 0xc0 to 0xdf, one step per byte over the 32 bytes.
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(0xc0 + i);
  auto opened = world.platform().unprotect(sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, key);
}

TEST(PlatformLinuxSeal, MachineIdIsReadTrimmed) {
  UserWorld world;
  auto sealed = world.platform().protect(bytes_of("key"));
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  // The same id with spaces, a return and extra line breaks around it must give the same seal key,
  // so only the trimmed text counts.
  write_file(world.dir / "machine-id", "  3d1219c7c4c5404aaa1f6d2a48adfda4 \r\n\n");
  auto opened = world.platform().unprotect(*sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, bytes_of("key"));
}

// A missing or blank machine id must make protect fail with an error naming both the cause and the
// file's path.
TEST(PlatformLinuxSeal, UnusableMachineIdFailsTheSeal) {
  struct Case {
    const char* name;
    std::optional<std::string> machine_id;  // nothing: no file
    const char* expected_part;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "No such file or directory"},
      {"blank file", " \n", "is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserWorld world;
    // Removed first, so the missing-file case has no file and the blank case starts empty before
    // being written.
    fs::remove(world.dir / "machine-id");
    if (c.machine_id) write_file(world.dir / "machine-id", *c.machine_id);
    auto sealed = world.platform().protect(bytes_of("key"));
    ASSERT_FALSE(sealed.has_value());
    EXPECT_NE(sealed.error().find(c.expected_part), std::string::npos) << sealed.error();
    EXPECT_NE(sealed.error().find((world.dir / "machine-id").string()), std::string::npos) << sealed.error();
  }
}

TEST(PlatformLinuxSeal, SecretIsPrivateMadeOnceAndOnlyByProtect) {
  UserWorld world;
  fs::path secret = world.secret();
  // The secret lives in the config home under the application folder, not in the data home.
  EXPECT_EQ(secret, world.home / ".config" / "app.quorva.office" / "seal.secret");

  // Forty-eight bytes is longer than the 32-byte overhead; unprotect is still refused and must not
  // create the folder.
  auto refused = world.platform().unprotect(Bytes(48, 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(fs::exists(secret.parent_path())) << "unprotect must never make a secret";

  auto sealed = world.platform().protect(bytes_of("key"));
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_EQ(mode_of(secret.parent_path()), 0700u);
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(fs::file_size(secret), 32u);
  // No temporary file is left beside the secret after it is made.
  EXPECT_EQ(names_in(secret.parent_path()), std::vector<std::string>{"seal.secret"});

  std::string first_secret = read_file(secret);
  ASSERT_TRUE(world.platform().protect(bytes_of("more")).has_value());
  EXPECT_EQ(read_file(secret), first_secret) << "an existing secret is never replaced";

  // With the secret gone, unprotect must report it missing and must not make a new one, or the old
  // seal could never be told apart from damage.
  fs::remove(secret);
  auto opened = world.platform().unprotect(*sealed);
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("protection secret"), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("missing"), std::string::npos) << opened.error();
  EXPECT_FALSE(fs::exists(secret));
}

TEST(PlatformLinuxFolders, DesktopAndDownloadsFromUserDirs) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dirs;  // nothing: no file
    std::string desktop;                   // "~" stands for the home folder
    std::string downloads;
  };
  // Values are read from user-dirs.dirs in the config home. $HOME is replaced only when followed
  // by a slash or the end, relative values and commented lines are ignored, and escaped quotes are
  // unescaped. A later line for the same key overrides an earlier one, and keys must match in
  // full. Missing keys fall back to Desktop and Downloads under home.
  const Case cases[] = {
      {"no file", std::nullopt, "~/Desktop", "~/Downloads"},
      {"home-relative values",
       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", "~/Schreibtisch",
       "~/Herunterladen"},
      {"absolute value", "XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk", "~/Downloads"},
      {"comment lines are ignored", "# XDG_DESKTOP_DIR=\"$HOME/Old\"\n#XDG_DOWNLOAD_DIR=\"/old\"\n",
       "~/Desktop", "~/Downloads"},
      {"$HOME alone is the home folder", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "~", "~/Downloads"},
      {"relative value is skipped", "XDG_DESKTOP_DIR=\"Desk\"\n", "~/Desktop", "~/Downloads"},
      {"$HOME as a prefix of a longer name", "XDG_DESKTOP_DIR=\"$HOMEWORK\"\n", "~/Desktop", "~/Downloads"},
      {"escaped quote and spaces", "  XDG_DESKTOP_DIR = \"$HOME/My \\\"Desk\\\"\"\n", "~/My \"Desk\"",
       "~/Downloads"},
      {"the last line wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", "~/B",
       "~/Downloads"},
      {"a longer key is another key", "XDG_DESKTOP_DIRS=\"$HOME/A\"\n", "~/Desktop", "~/Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserWorld world;
    if (c.user_dirs) {
      fs::create_directories(world.home / ".config");
      write_file(world.home / ".config" / "user-dirs.dirs", *c.user_dirs);
    }
    // A leading "~" is replaced by the home folder's text, so "~" alone is exactly the home and
    // "~/B" is home plus "/B".
    auto expand = [&](const std::string& text) {
      return text.starts_with("~") ? fs::path(world.home.string() + text.substr(1)) : fs::path(text);
    };
    auto platform = world.platform();
    auto desktop = platform.desktop_dir();
    auto downloads = platform.downloads_dir();
    ASSERT_TRUE(desktop.has_value() && downloads.has_value());
    EXPECT_EQ(*desktop, expand(c.desktop));
    EXPECT_EQ(*downloads, expand(c.downloads));
  }
}

TEST(PlatformLinuxFolders, ConfigFromEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> data_home;
    std::optional<std::string> config_home;
    fs::path expected_data;
    fs::path expected_config;
  };
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt, "/home/ravi/.local/share", "/home/ravi/.config"},
      {"absolute values", "/data/xdg", "/conf/xdg", "/data/xdg", "/conf/xdg"},
      {"relative values are ignored", "data", "conf", "/home/ravi/.local/share", "/home/ravi/.config"},
      {"empty values are ignored", "", "", "/home/ravi/.local/share", "/home/ravi/.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so all three variables are restored at the end of each case, in
    // reverse order.
    ScopedEnv home("HOME", "/home/ravi");
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    ScopedEnv config_env("XDG_CONFIG_HOME", c.config_home);
    auto config = LinuxPlatformConfig::from_environment();
    EXPECT_EQ(config.home, "/home/ravi");
    EXPECT_EQ(config.data_home, c.expected_data);
    EXPECT_EQ(config.config_home, c.expected_config);
    EXPECT_EQ(config.uid, ::getuid());
    // Either of the two usual machine id locations is accepted, depending on which one the machine
    // has.
    EXPECT_TRUE(config.machine_id_file == "/etc/machine-id" ||
                config.machine_id_file == "/var/lib/dbus/machine-id");
    auto root = LinuxPlatform(config).app_data_root();
    ASSERT_TRUE(root.has_value());
    // The application data root is the data home itself, whichever way that was chosen.
    EXPECT_EQ(*root, c.expected_data);
  }
}

TEST(PlatformLinuxFolders, WithoutHomeThereAreNoFolders) {
  // A default config has an empty home, so no folder can be derived and protect has nowhere to
  // keep its secret.
  LinuxPlatform platform(LinuxPlatformConfig{});
  EXPECT_FALSE(platform.app_data_root().has_value());
  EXPECT_FALSE(platform.desktop_dir().has_value());
  EXPECT_FALSE(platform.protect(bytes_of("key")).has_value());
}

TEST(PlatformLinuxProcess, RandomBytesAndOwnExecutable) {
  UserWorld world;
  auto platform = world.platform();
  Bytes first(4096);
  Bytes second(4096);
  ASSERT_TRUE(platform.random_bytes(first).has_value());
  ASSERT_TRUE(platform.random_bytes(second).has_value());
  // Two draws of 4096 bytes differing and not being all zero shows the buffer is actually filled.
  EXPECT_NE(first, second);
  EXPECT_NE(std::count(first.begin(), first.end(), 0), 4096);

  auto exe = platform.executable_path();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  // Compared as files rather than as text, since /proc/self/exe is a link to the running program.
  EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}

// The exact launcher expected for one program path that needs no escaping, with the name all the
// tests here use.
std::string launcher_for(const char* program) {
  return std::string("[Desktop Entry]\nType=Application\nName=Bright Minds\nExec=\"") + program + "\"\n";
}

TEST(PlatformLinuxShortcut, LauncherWrittenAndReplacedWhole) {
  TempDir dir;
  fs::path desk = dir / "Desktop";
  fs::create_directories(desk);
  fs::path link = desk / "Bright Minds.desktop";
  LinuxPlatform platform(LinuxPlatformConfig{});

  ASSERT_TRUE(platform.write_shortcut(link, "/opt/quorva/old", "Bright Minds").has_value());
  EXPECT_EQ(read_file(link), launcher_for("/opt/quorva/old"));
  // Under umask 077 a freshly created file would get no group or other bits; the mask is put back
  // right after, so later tests keep the old one.
  const mode_t old_mask = ::umask(077);  // a strict umask must not leave a launcher that won't run
  auto replaced = platform.write_shortcut(link, "/opt/quorva/new", "Bright Minds");
  ::umask(old_mask);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(read_file(link), launcher_for("/opt/quorva/new"));
  // The replaced launcher is 0755 even though it was written under the strict mask.
  EXPECT_EQ(fs::status(link).permissions(), fs::perms(0755));

  // A symlink in the way, as an earlier build left, is replaced; what it points at is not touched.
  fs::path elsewhere = dir / "elsewhere";
  write_file(elsewhere, "not ours");
  fs::path symlinked = desk / "Linked.desktop";
  fs::create_symlink(elsewhere, symlinked);
  // The symlink itself becomes a regular launcher file, while the file it pointed at keeps its
  // text.
  ASSERT_TRUE(platform.write_shortcut(symlinked, "/opt/quorva/new", "Bright Minds").has_value());
  EXPECT_FALSE(fs::is_symlink(symlinked));
  EXPECT_EQ(read_file(symlinked), launcher_for("/opt/quorva/new"));
  EXPECT_EQ(read_file(elsewhere), "not ours");

  // 80 Malayalam letters are 240 bytes: with ".desktop" the name still fits in 255, a longer
  // temporary name would not.
  std::string malayalam;
  // Each letter is 3 bytes in UTF-8, so 240 plus the 8 of ".desktop" gives 248, leaving 7 bytes
  // below the 255-byte name limit.
  for (int i = 0; i < 80; ++i)
    malayalam += "\u0D2E";
  fs::path long_name = desk / (malayalam + ".desktop");
  auto written = platform.write_shortcut(long_name, "/opt/quorva/new", "Bright Minds");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_file(long_name), launcher_for("/opt/quorva/new"));

  // Exactly the three launchers remain, so no temporary file was left in the folder; the symlink's
  // old target lives outside it.
  EXPECT_EQ(names_in(desk),
            (std::vector<std::string>{"Bright Minds.desktop", "Linked.desktop", malayalam + ".desktop"}));
}

TEST(PlatformLinuxShortcut, FailureNamesThePathAndLeavesNoTemporary) {
  TempDir dir;
  LinuxPlatform platform(LinuxPlatformConfig{});
  struct Case {
    const char* name;
    fs::path link;
    const char* reason;
  };
  // A folder with an entry inside holds the launcher's name, so writing the launcher there must
  // fail.
  fs::create_directories(dir / "Desktop" / "Taken.desktop" / "inside");
  const Case cases[] = {
      {"missing folder", dir / "Nowhere" / "A.desktop", "No such file or directory"},
      {"a folder holds the name", dir / "Desktop" / "Taken.desktop", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = platform.write_shortcut(c.link, "/opt/quorva/bin", "A");
    ASSERT_FALSE(written.has_value());
    // The error text must name the path and the system's reason.
    EXPECT_NE(written.error().find(c.link.string()), std::string::npos) << written.error();
    EXPECT_NE(written.error().find(c.reason), std::string::npos) << written.error();
  }
  // The folder holding the name is untouched and no temporary file is left after either failure.
  EXPECT_EQ(names_in(dir / "Desktop"), std::vector<std::string>{"Taken.desktop"});
}

TEST(PlatformLinuxShortcut, SameEntryComparesDirectoryEntries) {
  TempDir dir;
  write_file(dir / "target", "x");
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "target", dir / "one.lnk");
  fs::create_symlink(dir / "target", dir / "two.lnk");
  fs::create_hard_link(dir / "target", dir / "hard");
  struct Case {
    const char* name;
    fs::path a;
    fs::path b;
    bool same;
  };
  // Entries are compared without following symlinks: two links to one file differ, a link is not
  // its target, hard links are the same file, another spelling of one path is equal, and a missing
  // path is never equal, even to itself.
  const Case cases[] = {
      {"a link and itself", dir / "one.lnk", dir / "one.lnk", true},
      {"the same entry spelt another way", dir / "one.lnk", dir / "sub" / ".." / "one.lnk", true},
      {"two links to one target", dir / "one.lnk", dir / "two.lnk", false},
      {"a link and its target", dir / "one.lnk", dir / "target", false},
      {"hard links share the file", dir / "target", dir / "hard", true},
      {"missing paths", dir / "gone", dir / "gone", false},
  };
  LinuxPlatform platform(LinuxPlatformConfig{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform.same_entry(c.a, c.b), c.same);
  }
}

class ScopedCwd {
 public:
  // The old folder is taken before changing, so the destructor can go back even if the test fails
  // midway.
  explicit ScopedCwd(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Puts a stand-in xdg-open first on PATH that logs each argument it gets on a line of its own.
class FakeXdgOpen {
 public:
  // The script appends the argument count and its first argument, joined by "|", for each call.
  // PATH is set to the folder alone, so only this script can be found. log_ is declared before
  // path_, so it is ready when the script text is written.
  explicit FakeXdgOpen(const fs::path& folder) : log_(folder / "opened.log"), path_("PATH", folder.string()) {
    write_file(folder / "xdg-open",
               "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log_.string() + "'\n");
    // Owner read, write and execute, so the script can run.
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
  }
  // The logged lines once `count` have arrived (or what there is after a generous wait).
  std::vector<std::string> lines(std::size_t count) const {
    std::vector<std::string> got;
    // Polls up to 500 times, 20 ms apart, so about ten seconds; the script may write after
    // shell_open has returned.
    for (int i = 0; i < 500; ++i) {
      got = split(read_file(log_));
      if (got.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Sorted, since the launches may finish in any order.
    std::sort(got.begin(), got.end());
    return got;
  }

 private:
  // Only complete lines count: "a\nb" gives just "a", so a line still being written is not read.
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  fs::path log_;
  ScopedEnv path_;
};

TEST(PlatformLinuxShellOpen, HandsOnlySafeTargetsToXdgOpenVerbatim) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  FakeXdgOpen xdg_open(dir / "bin");
  // The file's name holds a quote, spaces, a command substitution and a semicolon; it must arrive
  // unchanged as one argument.
  std::string tricky = (dir / "it's a $(touch pwned) ; file.xlsx").string();
  write_file(tricky, "x");
  // "-x" exists in the working folder: a refusal by its leading "-", not by a missing file.
  write_file(dir / "-x", "x");
  ScopedCwd cwd(dir.path());
  struct Case {
    const char* name;
    std::string target;
    bool opened;
  };
  // Refused are an empty target, anything starting with "-", a path that does not exist and a
  // drive-letter path treated as a path. Opened are an existing file and links with a scheme, each
  // handed over unchanged.
  const Case cases[] = {
      {"empty", "", false},
      {"option-like", "-x", false},
      {"long option", "--help", false},
      {"missing path", (dir / "missing.xlsx").string(), false},
      {"drive letter is a path, not a scheme", "C:\\missing.xlsx", false},
      {"existing file with shell characters", tricky, true},
      {"web link", "https://example.com/a?b=1&c=2", true},
      {"app link", "whatsapp://send?phone=919800000000&text=Fee%20due", true},
  };
  LinuxPlatform platform(LinuxPlatformConfig{});
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform.shell_open(c.target), c.opened);
    // "1|" records that the script got exactly one argument, equal to the target.
    if (c.opened) expected.push_back("1|" + c.target);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(xdg_open.lines(expected.size()), expected);
  // No file named "pwned" means the command substitution in the file's name was never run.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(PlatformLinuxShellOpen, FalseWhenXdgOpenCannotStart) {
  TempDir dir;
  // PATH names a folder that does not exist, so xdg-open cannot be found, even though the target
  // file exists.
  ScopedEnv path("PATH", (dir / "empty").string());
  write_file(dir / "report.xlsx", "x");
  LinuxPlatform platform(LinuxPlatformConfig{});
  EXPECT_FALSE(platform.shell_open((dir / "report.xlsx").string()));
}

// A machine described by files: /proc/self/mountinfo and the block devices under /sys, with a USB stick
// (a partition of a removable disk, its mount point holding a space), a removable disk mounted whole,
// the system disk and a removable drive whose folder can't be listed.
TEST(PlatformLinuxDrives, ListsTheMountedRemovableDrivesThatCanBeListedInPathOrder) {
  UserWorld world;
  const fs::path sys = world.dir / "sys";
  // Builds a block device under the fake sysfs tree. The disk folder is named by the node's first
  // three letters, and a longer node is a partition folder inside it marked by a "partition" file.
  // The disk carries the removable flag, and dev/block/<major:minor> is a relative symlink to the
  // device's folder.
  auto device = [&](const std::string& number, const std::string& node, const char* removable) {
    const fs::path disk = sys / "devices" / "pci" / "block" / node.substr(0, 3);
    const fs::path target = node.size() > 3 ? disk / node : disk;
    fs::create_directories(target);
    if (node.size() > 3) write_file(target / "partition", "1\n");
    write_file(disk / "removable", std::string(removable) + "\n");
    fs::create_directories(sys / "dev" / "block");
    fs::create_symlink(fs::relative(target, sys / "dev" / "block"), sys / "dev" / "block" / number);
  };
  // sda1 is the non-removable system disk, sdb1 a partition of a removable disk, sdc a removable
  // disk mounted whole and sdd1 removable but mounted on a folder that is never created.
  device("8:1", "sda1", "0");
  device("8:17", "sdb1", "1");
  device("8:32", "sdc", "1");
  device("8:49", "sdd1", "1");
  const fs::path stick = world.dir / "media" / "USB STICK";
  const fs::path card = world.dir / "media" / "CARD";
  fs::create_directories(stick);
  fs::create_directories(card);
  // mountinfo escapes a space as \040, so the stick's line must be decoded to "USB STICK". The
  // proc mount's device 0:51 has no sysfs entry, and the last line is not a mount line at all;
  // both must be skipped.
  write_file(world.dir / "mountinfo",
             "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
             "40 22 8:32 / " +
                 card.string() +
                 " rw shared:2 - vfat /dev/sdc rw\n"
                 "41 22 8:17 / " +
                 world.dir.path().string() +
                 "/media/USB\\040STICK rw shared:3 - vfat /dev/sdb1 rw\n"
                 "42 22 8:49 / " +
                 (world.dir / "media" / "gone").string() +
                 " rw shared:4 - vfat /dev/sdd1 rw\n"
                 "43 22 0:51 / /proc rw - proc proc rw\n"
                 "not a mount line\n");
  LinuxPlatformConfig config = world.config();
  config.mountinfo_file = world.dir / "mountinfo";
  config.sys_root = sys;
  LinuxPlatform platform(config);
  // Sorted by path, "CARD" before "USB STICK"; the system disk and the drive whose folder is
  // missing are left out.
  EXPECT_EQ(platform.removable_drives(), (std::vector<fs::path>{card, stick}));

  config.mountinfo_file = world.dir / "missing";
  // Without a mountinfo file there are no drives, rather than an error.
  EXPECT_TRUE(LinuxPlatform(config).removable_drives().empty());
}

TEST(PlatformLinuxDrives, FindsGoogleDrivesFolderUnderHome) {
  UserWorld world;
  LinuxPlatform platform = world.platform();
  // Nothing is found until a drive folder exists under home.
  EXPECT_EQ(platform.find_google_drive(), std::nullopt);
  fs::create_directories(world.home / "My Drive");
  EXPECT_EQ(platform.find_google_drive(), world.home / "My Drive");
  fs::create_directories(world.home / "Google Drive" / "My Drive");
  // When both exist, "Google Drive/My Drive" is preferred over "My Drive" directly under home.
  EXPECT_EQ(platform.find_google_drive(), world.home / "Google Drive" / "My Drive");
  LinuxPlatformConfig homeless = world.config();
  // With an empty home there is nowhere to look, so nothing is found.
  homeless.home.clear();
  EXPECT_EQ(LinuxPlatform(homeless).find_google_drive(), std::nullopt);
}

}  // namespace
}  // namespace quorva::platform
