// The URL-scheme handler lookup through a stand-in xdg-mime first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform_linux.hpp"
#include "support/test_support.hpp"

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// PATH set to one folder for the test's life.
class OnlyOnPath {
 public:
  explicit OnlyOnPath(const fs::path& folder) {
    // The current PATH is saved so the destructor can put it back; for the object's life PATH
    // holds only the given folder, so a program named without a path is found only there.
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", folder.c_str(), 1);
  }
  // Copying is deleted so that only one object puts PATH back.
  OnlyOnPath(const OnlyOnPath&) = delete;
  OnlyOnPath& operator=(const OnlyOnPath&) = delete;
  ~OnlyOnPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Each case rewrites the xdg-mime script with a different ending. The lookup reports a handler
// only when the program exits normally after printing a non-empty name: a bare line break, exit
// code 3 with a name printed, and death by signal all count as no handler.
TEST(UrlHandler, AnAnswerCountsOnlyWhenXdgMimeNamesAHandler) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  const fs::path log = dir / "args.log";
  struct Case {
    const char* name;
    std::string body;  // what the stand-in does after logging its arguments
    bool found;
  };
  const Case cases[] = {
      {"a desktop file named", "echo whatsapp-desktop.desktop", true},
      {"nothing printed", "exit 0", false},
      {"only a line break", "echo", false},
      {"a failure that still prints", "echo whatsapp.desktop; exit 3", false},
      {"killed by a signal", "kill -9 $$", false},
  };
  // PATH stays narrowed for the whole loop and for the last check after the script is removed.
  OnlyOnPath path(dir / "bin");
  LinuxPlatform platform(LinuxPlatformConfig{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script writes its arguments, each followed by '|', into the log, overwriting it on every
    // run, and then runs the case's body.
    write_file(dir / "bin" / "xdg-mime",
               "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log.string() + "'\n" + c.body + "\n");
    // Owner read, write and execute, so the shell can run the file.
    fs::permissions(dir / "bin" / "xdg-mime", fs::perms::owner_all);
    EXPECT_EQ(platform.has_url_handler("whatsapp"), c.found);
    // Every case must query the default handler for the x-scheme-handler type of the scheme asked
    // about.
    EXPECT_EQ(read_file(log), "query|default|x-scheme-handler/whatsapp|");
  }
  fs::remove(dir / "bin" / "xdg-mime");
  // With the script gone nothing on PATH answers, so no handler is reported.
  EXPECT_FALSE(platform.has_url_handler("whatsapp"));
}

TEST(UrlHandler, AProgramPastItsTimeIsStoppedAndCountsAsNoAnswer) {
  // With a 200 ms limit and a 30-second sleep, output already printed still gives nothing.
  EXPECT_EQ(run_for_output({"/bin/sh", "-c", "echo early; exec sleep 30"}, std::chrono::milliseconds(200)),
            std::nullopt);
  // Within its time, the whole of standard output comes back, trailing newline included.
  EXPECT_EQ(run_for_output({"/bin/sh", "-c", "printf 'a b\\n'"}, std::chrono::milliseconds(5000)), "a b\n");
  // A program that cannot be started gives nothing.
  EXPECT_EQ(run_for_output({"/no/such/program"}, std::chrono::milliseconds(5000)), std::nullopt);
  // No desktop file name is that long: such a program is stopped.
  EXPECT_EQ(run_for_output({"/bin/sh", "-c", "head -c 70000 /dev/zero"}, std::chrono::milliseconds(5000)),
            std::nullopt);
}

}  // namespace
}  // namespace quorva::platform
