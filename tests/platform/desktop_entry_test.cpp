/*
 * Checks the launcher text that desktop_entry builds from a name and a program path. The path sits
 * in double quotes on the Exec line. Quote, backslash, dollar and backtick are escaped with a
 * backslash, and every backslash is then doubled again, so a quote appears as \\" in the file.
 * Percent signs are doubled, and line breaks, returns and tabs are written as \n, \r and \t, so
 * both fields stay on one line.
 */
#include "platform/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace quorva::platform {
namespace {

TEST(DesktopEntry, ProgramPathIsQuotedAndEscapedForTheExecLine) {
  struct Case {
    const char* name;
    const char* program;
    const char* exec_line;
  };
  const Case cases[] = {
      {"plain", "/opt/quorva/quorva", R"(Exec="/opt/quorva/quorva")"},
      {"spaces, quote marks and shell characters", "/home/asha/St. Mary's (new)/a&b;c~|*?#<>/quorva",
       R"(Exec="/home/asha/St. Mary's (new)/a&b;c~|*?#<>/quorva")"},
      {"double quote", R"(/home/asha/"A"/quorva)", R"(Exec="/home/asha/\\"A\\"/quorva")"},
      {"backslash", R"(/home/asha/a\b/quorva)", R"(Exec="/home/asha/a\\\\b/quorva")"},
      {"dollar and backtick", "/home/asha/$HOME`x`/quorva", R"(Exec="/home/asha/\\$HOME\\`x\\`/quorva")"},
      {"percent", "/home/asha/100%/%f/quorva", R"(Exec="/home/asha/100%%/%%f/quorva")"},
      {"line break and tab", "/home/asha/a\nb\tc/quorva", R"(Exec="/home/asha/a\nb\tc/quorva")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktop_entry("Bright Minds", c.program),
              std::string("[Desktop Entry]\nType=Application\nName=Bright Minds\n") + c.exec_line + "\n");
  }
}

TEST(DesktopEntry, NameKeepsItsCharactersOnOneLine) {
  // In the name only backslashes and control characters change: "B\C" becomes "B\\C", the trailing
  // newline, return and tab become two-character escapes, and quotes, percent and non-Latin
  // letters stay as they are.
  EXPECT_EQ(
      desktop_entry("St. Mary's: \"A\" & B\\C 100% ആശ\n\r\t", "/q"),
      "[Desktop Entry]\nType=Application\nName=St. Mary's: \"A\" & B\\\\C 100% ആശ\\n\\r\\t\nExec=\"/q\"\n");
}

}  // namespace
}  // namespace quorva::platform
