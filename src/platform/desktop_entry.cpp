#include "platform/desktop_entry.hpp"

#include <algorithm>
#include <string_view>

namespace quorva::platform {
namespace {

struct Escape {
  char raw;
  std::string_view written;
};

// The escapes every value of a desktop entry may hold; a raw line break would end the value.
constexpr Escape kValueEscapes[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\t', "\\t"}, {'\r', "\\r"}};

std::string escaped_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto escape = std::ranges::find(kValueEscapes, c, &Escape::raw);
    if (escape != std::end(kValueEscapes))
      out += escape->written;
    else
      out += c;
  }
  return out;
}

// The program as one quoted argument of the Exec line. Readers expand "%" codes even inside quotes,
// so a literal "%" is doubled as well.
std::string quoted_argument(std::string_view text) {
  constexpr std::string_view kEscapedInQuotes = "\"`$\\";
  std::string out = "\"";
  for (char c : text) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + '"';
}

}  // namespace

// The value escapes are undone before the quoting, so a backslash in the path is written as four.
std::string desktop_entry(std::string_view name, const std::filesystem::path& program) {
  return "[Desktop Entry]\nType=Application\nName=" + escaped_value(name) +
         "\nExec=" + escaped_value(quoted_argument(program.native())) + "\n";
}

}  // namespace quorva::platform
