/*
 * Table tests for the text and number helpers of base/format.hpp, mostly one input/expected pair
 * per row and traced by input. They cover rupee grouping, whitespace squashing and trimming by the
 * Unicode White_Space set, and date and time display. They also cover encoding helpers for hex,
 * percent-encoding, digits, amounts and file names, case folding, and counting characters in
 * possibly malformed UTF-8.
 */
#include "base/format.hpp"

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

// Indian grouping keeps the last three digits, then groups of two, so 1234567 becomes "12,34,567".
// The int64 minimum shows its full magnitude, which has no positive int64.
TEST(Format, RupeesGroupsDigitsTheIndianWay) {
  struct Case {
    std::int64_t amount;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "1,00,000"},
      {1234567, "12,34,567"},
      {10000000, "1,00,00,000"},
      {123456789, "12,34,56,789"},
      {-50, "-50"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {-100000, "-1,00,000"},
      {std::numeric_limits<std::int64_t>::max(), "92,23,37,20,36,85,47,75,807"},
      {std::numeric_limits<std::int64_t>::min(), "-92,23,37,20,36,85,47,75,808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(rupees(c.amount), c.expected);
  }
}

// Every run of White_Space, no-break and ideographic spaces included, becomes one space, and the
// ends are dropped. The zero-width space and malformed bytes are kept.
TEST(Format, SquashSpacesJoinsWordsWithOneSpace) {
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

// The same cases as tests/base/dates_test.cpp, run here with base/format.hpp as the included
// header.
TEST(FormatDates, ShowDateReadsRealCalendarDates) {
  const TextCase cases[] = {
      {"2026-12-09", "9 Dec 2026"},
      {"2026-01-01", "1 Jan 2026"},
      {"2026-06-30", "30 Jun 2026"},
      {"2024-02-29", "29 Feb 2024"},
      {"2000-02-29", "29 Feb 2000"},
      {"2026-3-5", "5 Mar 2026"},
      {"1999-10-31", "31 Oct 1999"},
      // Not read: given back unchanged.
      {"", ""},
      {"09/12/2026", "09/12/2026"},
      {"2026-02-30", "2026-02-30"},
      {"2025-02-29", "2025-02-29"},
      {"1900-02-29", "1900-02-29"},
      {"2026-04-31", "2026-04-31"},
      {"2026-13-01", "2026-13-01"},
      {"2026-00-10", "2026-00-10"},
      {"2026-01-00", "2026-01-00"},
      {"2026-01-001", "2026-01-001"},
      {"26-01-01", "26-01-01"},
      {"20261-01-01", "20261-01-01"},
      {"2026-12-09 ", "2026-12-09 "},
      {" 2026-12-09", " 2026-12-09"},
      {"2026-12-09T10:00", "2026-12-09T10:00"},
      {"2026-+1-09", "2026-+1-09"},
      {"tomorrow", "tomorrow"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show_date(c.input), c.expected);
  }
}

TEST(FormatDates, ShowDateNamesEveryMonth) {
  const std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    const std::string input = "2026-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-15";
    EXPECT_EQ(show_date(input), "15 " + std::string(months[m - 1]) + " 2026");
  }
}

TEST(FormatDates, ShowTimeUsesTheTwelveHourClock) {
  const TextCase cases[] = {
      {"16:00", "4:00 PM"},
      {"09:15", "9:15 AM"},
      {"00:05", "12:05 AM"},
      {"12:30", "12:30 PM"},
      {"11:59", "11:59 AM"},
      {"23:59", "11:59 PM"},
      {"9:05", "9:05 AM"},
      {"7:5", "7:05 AM"},
      // Not read: given back unchanged.
      {"25:00", "25:00"},
      {"24:00", "24:00"},
      {"12:60", "12:60"},
      {"4 PM", "4 PM"},
      {"", ""},
      {"16:00:00", "16:00:00"},
      {"16:00 ", "16:00 "},
      {"160:0", "160:0"},
      {":30", ":30"},
      {"16:", "16:"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show_time(c.input), c.expected);
  }
}

// Each byte gives two lowercase hex digits. With byte i set to i*8+7 the bytes run 0x07, 0x0f and
// so on up to 31*8+7 = 0xff, giving 64 characters.
TEST(Format, HexLowerWritesTwoDigitsPerByte) {
  EXPECT_EQ(hex_lower({}), "");
  const std::vector<std::uint8_t> two = {0x00, 0xAB};
  EXPECT_EQ(hex_lower(two), "00ab");
  std::vector<std::uint8_t> all(32);
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<std::uint8_t>(i * 8 + 7);
  const std::string hex = hex_lower(all);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 8), "070f171f");
  EXPECT_EQ(hex.substr(56), "e7eff7ff");
}

// Only A-Z, a-z, 0-9 and -._~ stay. Every other UTF-8 byte becomes %XX in capitals, so ₹ gives
// three escapes.
TEST(Format, PercentEncodeKeepsOnlyUnreservedBytes) {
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

// Only ASCII 0-9 survive, and digits of other scripts are dropped.
TEST(Format, DigitsOnlyKeepsAsciiDigits) {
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

// Drops U+0020, commas, '/', '-' and the rupee sign, and keeps dots, letters, tabs and no-break
// spaces.
TEST(Format, CleanAmountDropsSeparatorsAndRupeeSigns) {
  const TextCase cases[] = {
      {"", ""},
      {"\u20b9 1,200/-", "1200"},
      {"12 000", "12000"},
      {"12.50", "12.50"},
      {"-500", "500"},
      {"1\t200", "1\t200"},          // only U+0020 is dropped
      {"1\u00a0200", "1\u00a0200"},  // a no-break space stays
      {"Rs 500", "Rs500"},
      {"\u20b9\u20b9", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(clean_amount(c.input), c.expected);
  }
}

// Each forbidden file-name character or control becomes one space, so char_count is unchanged, as
// the loop checks.
TEST(Format, SafeFileCharsReplacesForbiddenCharacters) {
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
    EXPECT_EQ(char_count(out), char_count(c.input));
  }
  // Built with an explicit length of 3, so the embedded NUL is not lost at construction.
  const std::string nul("a\0b", 3);
  EXPECT_EQ(safe_file_chars(nul), "a b");
}

// The name is cleaned and squashed, and trailing dots and spaces are trimmed before ".lnk" is
// added. "A/B: Classes..." becomes "A B Classes". When nothing is left, "Quorva.lnk" is used, and
// a leading dot is kept.
TEST(Format, ShortcutFileNameIsCleanedCentreName) {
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

// Punctuation such as brackets, dots, colons, asterisks and the rupee sign is dropped, while
// apostrophes stay. The result is squashed, trimmed and lowercased with full mappings.
TEST(Format, HeaderKeyReducesHeadingsToLowerCaseKeys) {
  const TextCase cases[] = {
      {"Fee (\u20b9)", "fee"},
      {"Date of Joining:", "date of joining"},
      {"Parent's Phone No.", "parent's phone no"},
      {"Amount (Rs.)", "amount rs"},
      {"  PHONE  ", "phone"},
      {"*Name*", "name"},
      {"", ""},
      {"\u00c9L\u00c8VE", "\u00e9l\u00e8ve"},
      {"\u0130D", "i\u0307d"},  // full mapping: capital I with dot above becomes i and a combining dot
      {"\u0394\u0399\u0391", "\u03b4\u03b9\u03b1"},
      {"\u0d2a\u0d47\u0d30\u0d4d", "\u0d2a\u0d47\u0d30\u0d4d"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(header_key(c.input), c.expected);
  }
}

// Names sort by this form, so it keeps every character but changes case with the full context rules.
TEST(Format, LowerCaseKeepsTheTextAndUsesFullMappings) {
  // Every character and space is kept, and only case changes, with context such as the word-final
  // sigma.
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
TEST(Format, LowerAsciiFoldsOnlyAToZ) {
  // Only A-Z are folded. É, İ and a lone Latin-1 byte pass through as they were.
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

// Counts UTF-8 code points. Each byte of a malformed, cut-off, overlong or surrogate sequence
// counts as one.
TEST(Format, CharCountCountsCharactersNotBytes) {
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

// The first table lists White_Space code points, including 0x85 and 0xA0. The second lists near
// misses such as 0x200B, 0xFEFF and 0x180E.
TEST(Format, IsWhiteSpaceMatchesTheUnicodeSet) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   'a',    0x84,   0x86,  0x9F,
                            0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x2027, 0x202A, 0x3001};
  for (const char32_t c : other)
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
}

// Only the ends are trimmed, so inner runs stay. A zero-width space is not White_Space and stays.
TEST(Format, TrimWhiteRemovesWhiteSpaceAtBothEnds) {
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
