/*
 * Checks the UTF-8 text helpers: white-space squashing and trimming, lower-case hex,
 * percent-encoding, ASCII digit extraction, file-name cleaning, shortcut names, two kinds of
 * lower-casing, character counting, and a test for membership in the Unicode White_Space set. Most
 * tests run a table of TextCase rows and trace the input when a row fails.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quorva {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

// Runs of any Unicode White_Space, beyond ASCII spaces, become one space and the ends are cut.
// Malformed bytes pass through rather than being dropped.
TEST(Text, SquashSpacesJoinsWordsWithOneSpace) {
  const TextCase cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"\u00a0\u3000", ""},
      {"  Anu   Thomas  ", "Anu Thomas"},
      {"one\r\ntwo", "one two"},
      {"one\u00a0two", "one two"},
      {"a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi\u3000j\vk\fl", "a b c d e f g h i j k l"},
      {"no\u200bbreak", "no\u200bbreak"},  // zero-width space is not White_Space
      {"\u0d05\u0d28\u0d41   \u0d24\u0d4b\u0d2e\u0d38\u0d4d",
       "\u0d05\u0d28\u0d41 \u0d24\u0d4b\u0d2e\u0d38\u0d4d"},
      {"bad\xff  byte\xc3", "bad\xff byte\xc3"},  // malformed bytes are kept
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(squash_spaces(c.input), c.expected);
  }
}

TEST(Text, HexLowerWritesTwoDigitsPerByte) {
  EXPECT_EQ(hex_lower({}), "");
  const std::vector<std::uint8_t> two = {0x00, 0xAB};
  EXPECT_EQ(hex_lower(two), "00ab");
  // The bytes go 7, 15, 23, 31 and up to 255 in steps of 8. So the hex starts 070f171f, ends
  // e7eff7ff and holds two digits per byte, 64 in all.
  std::vector<std::uint8_t> all(32);
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<std::uint8_t>(i * 8 + 7);
  const std::string hex = hex_lower(all);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 8), "070f171f");
  EXPECT_EQ(hex.substr(56), "e7eff7ff");
}

// Only ASCII letters, digits and - . _ ~ survive. Every other byte, including each byte of a
// multibyte character, becomes % followed by two upper-case hex digits.
TEST(Text, PercentEncodeKeepsOnlyUnreservedBytes) {
  const TextCase cases[] = {
      {"", ""},
      {"Hello, World!", "Hello%2C%20World%21"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"line\nnext", "line%0Anext"},
      {"1+1&x=y", "1%2B1%26x%3Dy"},
      {"\u20b9", "%E2%82%B9"},
      {"Fee \u20b9500", "Fee%20%E2%82%B9500"},
      {"\u0d05", "%E0%B4%85"},
      {"/?#%", "%2F%3F%23%25"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(percent_encode(c.input), c.expected);
  }
}

// Digits of other scripts are dropped, not converted, so the result holds only 0 to 9.
TEST(Text, DigitsOnlyKeepsAsciiDigits) {
  const TextCase cases[] = {
      {"", ""},
      {"Rs. 1,200/-", "1200"},
      {"+91 98765-43210", "919876543210"},
      {"\u0967\u0968\u0969", ""},  // Devanagari digits are dropped
      {"\u0d67 2", "2"},           // Malayalam digit one is dropped
      {"abc", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(digits_only(c.input), c.expected);
  }
}

TEST(Text, SafeFileCharsReplacesForbiddenCharacters) {
  const TextCase cases[] = {
      {"", ""},
      {"plain name", "plain name"},
      {"<>:\"/\\|?*", "         "},
      {"a\tb\nc\x7f"
       "d",
       "a b c d"},
      {"x\u0085y\u009fz\u00a0w", "x y z\u00a0w"},  // C1 controls go, the no-break space stays
      {"\u0d2e\u0d32/\u0d2f\u0d3e\u0d33\u0d02", "\u0d2e\u0d32 \u0d2f\u0d3e\u0d33\u0d02"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string out = safe_file_chars(c.input);
    EXPECT_EQ(out, c.expected);
    // Each forbidden character becomes exactly one space, so the output has as many characters as
    // the input.
    EXPECT_EQ(char_count(out), char_count(c.input));
  }
  // Built with an explicit length so the NUL and the byte after it stay in the string.
  const std::string nul("a\0b", 3);
  EXPECT_EQ(safe_file_chars(nul), "a b");
}

// Forbidden characters become spaces, spaces are squashed, and trailing dots and spaces are cut
// before .lnk is added. A leading dot stays. When nothing is left, a fixed fallback name is used.
TEST(Text, ShortcutFileNameIsCleanedCentreName) {
  const TextCase cases[] = {
      {"Bright Future Tuition Centre", "Bright Future Tuition Centre.lnk"},
      {"A/B: Classes...", "A B Classes.lnk"},
      {"Acme  Inc. ", "Acme Inc.lnk"},
      {"...", "Quorva.lnk"},
      {"?*", "Quorva.lnk"},
      {"", "Quorva.lnk"},
      {" ?. *: .. /", "Quorva.lnk"},
      {"St. Mary's", "St. Mary's.lnk"},
      {"Line one\r\nLine two", "Line one Line two.lnk"},
      {".hidden", ".hidden.lnk"},
      {"Centre . . .", "Centre.lnk"},
      {"\u0d38\u0d4d\u0d15\u0d42\u0d7e", "\u0d38\u0d4d\u0d15\u0d42\u0d7e.lnk"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shortcut_file_name(c.input), c.expected);
  }
}

// Names sort by this form, so it keeps every character but changes case with the full context rules.
TEST(Text, LowerCaseKeepsTheTextAndUsesFullMappings) {
  // One input character can become two, and the lower form of sigma depends on its place in the
  // word, so a one-to-one table would fail these rows.
  const TextCase cases[] = {
      {" Anu  B. (\u20b9) ", " anu  b. (\u20b9) "},
      {"\u0130D", "i\u0307d"},
      {"\u039f\u03a3\u039f\u03a3",
       "\u03bf\u03c3\u03bf\u03c2"},  // a final capital sigma becomes the final form
      {"\u0d05\u0d28\u0d41", "\u0d05\u0d28\u0d41"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lower_case(c.input), c.expected);
  }
}

// Import duplicates and subjects are compared as SQLite's lower() folds: A to Z only, every other byte as
// it was, whatever the locale.
TEST(Text, LowerAsciiFoldsOnlyAToZ) {
  const TextCase cases[] = {
      {"Sub \u00c9COLE 10-B", "sub \u00c9cole 10-b"},
      {"\u0130STANBUL", "\u0130stanbul"},
      {"A\xc9Z", "a\xc9z"},  // a Latin-1 byte, not text of ours
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lower_ascii(c.input), c.expected);
  }
}

// Each well-formed sequence counts as one, including four-byte ones. Each byte of a malformed,
// cut-off, overlong or surrogate sequence counts on its own, so a bad tail never swallows the next
// character.
TEST(Text, CharCountCountsCharactersNotBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\u20b9"), 1u);
  EXPECT_EQ(char_count("\u0d2e\u0d32\u0d2f\u0d3e\u0d33\u0d02"), 6u);
  EXPECT_EQ(char_count("\U0001F600"), 1u);
  EXPECT_EQ(char_count("\xff\xfe"), 2u);      // malformed bytes count one each
  EXPECT_EQ(char_count("\xe2\x82"), 2u);      // a cut-off sequence
  EXPECT_EQ(char_count("\xc0\xaf"), 2u);      // an overlong form
  EXPECT_EQ(char_count("\xed\xa0\x80"), 3u);  // an encoded surrogate
  EXPECT_EQ(char_count("a\xe2\x82\xb9"
                       "b"),
            3u);
}

// The lists probe range edges: 0x85 counts but 0x84 and 0x86 do not, and 0x2000 to 0x200A count
// but 0x200B does not.
TEST(Text, IsWhiteSpaceMatchesTheUnicodeSet) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   'a',    0x84,   0x86,  0x9F,
                            0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x2027, 0x202A, 0x3001};
  for (const char32_t c : other)
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
}

// Unlike squash_spaces, runs inside the text are kept. Zero-width spaces are not White_Space, so
// they stay at the ends.
TEST(Text, TrimWhiteRemovesWhiteSpaceAtBothEnds) {
  const TextCase cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  a  b  ", "a  b"},
      {"\u00a0\u3000name\u2029", "name"},
      {"x", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_white(c.input), c.expected);
  }
}

}  // namespace
}  // namespace quorva
