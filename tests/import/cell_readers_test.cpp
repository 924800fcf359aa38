#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "import/cell_readers.hpp"

namespace quorva::import {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

constexpr Date kToday{year{2026}, month{7}, day{1}};

std::string text_of(std::optional<Date> date) {
  return date ? date_text(*date) : "none";
}

TEST(ImportDates, ReadsTheShapesPeopleWrite) {
  const struct {
    const char* cell;
    const char* date;
  } kCases[] = {
      {"05/06/2026", "2026-06-05"},
      {"5/6/2026", "2026-06-05"},
      {"05.06.2026", "2026-06-05"},
      {"05 06 2026", "2026-06-05"},
      {"5/6/26", "2026-06-05"},
      {"  5-6-2026 ", "2026-06-05"},
      {"2026-06-05", "2026-06-05"},
      {"2026-6-5", "2026-06-05"},
      {"+5/+6/+26", "2026-06-05"},
      // A dash-separated date with a two-digit year is read day first, not as the year 5.
      {"05-06-26", "2026-06-05"},
      {"29/02/2028", "2028-02-29"},
      {"31/02/2026", "none"},
      {"29/02/2026", "none"},
      {"0/6/2026", "none"},
      {"5/13/2026", "none"},
      {"5 / 6 / 2026", "none"},
      {"05//2026", "none"},
      {"5/6", "none"},
      {"five/6/2026", "none"},
      {"", "none"},
      // A year of other than two or four digits is no year.
      {"5/6/206", "none"},
      {"5/6/20260", "none"},
      {"5/6/6", "none"},
      {"5/6/00026", "none"},
      {"99999999999/6/2026", "none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(text_of(parse_import_date(c.cell)), c.date);
  }
}

// A date in any order, as a spreadsheet in any language writes one into a CSV file, against amounts
// that share its separators.
TEST(ReadsAsDate, KnowsDatesInEveryOrderFromAmounts) {
  const struct {
    const char* cell;
    bool date;
  } kCases[] = {
      {"05/06/2026", true},
      {"06/15/2026", true},  // month first, as an English (USA) spreadsheet writes it
      {"12/31/2026", true},
      {"6/15/26", true},
      {"  6/15/26  ", true},
      {"2026 06 05", true},
      {"2026/06/05", true},
      {"99.12.31", true},  // year first with two digits
      {"06.15.2026", true},
      {"6-15-2026", true},
      {"31/02/2026", true},   // no day of the calendar, still a date's shape
      {"19/09/10113", true},  // LibreOffice's year past 9999
      {"09/19/10113", true},
      {"+5/+6/+26", true},
      {"05/06-2026", true},
      {"1 10 000", false},  // lakhs with spaces end in three digits
      {"10 10 010", false},
      {"12 00 000", false},
      {"10 010.00", false},
      {"1,500/-", false},
      {"1500-", false},
      {"2026", false},
      {"13/13/2026", false},
      {"0/6/2026", false},
      {"5/6/206", false},
      {"5/6/6", false},
      {"005/06/2026", false},
      {"5/6", false},
      {"5/6/2026/1", false},
      {"5 / 6 / 2026", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(reads_as_date(c.cell), c.date);
  }
}

TEST(ParseRupees, ReadsAmountsAsPeopleWriteThem) {
  const struct {
    const char* cell;
    std::optional<std::int64_t> amount;
  } kCases[] = {
      {"Rs. 1,500/-", 1500},
      {"₹ 2,000", 2000},
      {"1,00,000", 100000},
      {"1500.00", 1500},
      {"1500.50", std::nullopt},
      {"1e3", 1000},
      {".50", 50},
      {"Rs.", 0},
      {"", 0},
      {"RS 750", 750},
      {"999999999", 999999999},
      {"1000000000", std::nullopt},
      {"five hundred", std::nullopt},
      {"0x1A", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      // A minus before the digits is a credit, never money owed; one after them is decoration.
      {"-500", std::nullopt},
      {"Rs.-500", std::nullopt},
      {"- 1,500", std::nullopt},
      {"1,500/-", 1500},
      {"-", 0},
      {"1500-", 1500},
      {"Rs1500", 1500},
      {"12,00,000", 1200000},
      {"1 10 000", 110000},
      {"10 010.00", 10010},
      {"2026", 2026},
      {"0", 0},
      {" 1500 ", 1500},
      // Digits split by "/" or "-" are never joined into one number, date or not.
      {"06/15/2026", std::nullopt},
      {"6/15/26", std::nullopt},
      {"2026 06 05", std::nullopt},
      {"13/13/2026", std::nullopt},
      {"1500-00", std::nullopt},
      {"1/2", std::nullopt},
      {"1e-3", std::nullopt},
      // Spaces and commas group thousands and lakhs; split otherwise, the digits are no amount.
      {"15,000", 15000},
      {"1, 500", 1500},
      {"1,500.00", 1500},
      {"005 06 2026", std::nullopt},
      {"06,15,2026", std::nullopt},
      {"1500,50", std::nullopt},
      {"1 5000", std::nullopt},
      {"1234,567", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(parse_rupees(c.cell), c.amount);
  }
}

TEST(CleanAmount, DropsSeparatorsAndRupeeSigns) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(clean_amount(c.input), c.expected);
  }
}

TEST(ParseCutoff, AcceptsTodayAndEarlierIsoDates) {
  const struct {
    std::optional<std::string> text;
    const char* result;  // a date, "none", or the problem's message
  } kCases[] = {
      {std::nullopt, "none"},
      {"", "none"},
      {"   ", "none"},
      {"2026-07-01", "2026-07-01"},
      {" 2026-06-05 ", "2026-06-05"},
      {"2026-07-02", "The cut-off date can't be in the future."},
      {"05/06/2026", "Enter the cut-off date."},
      {"2026-02-30", "Enter the cut-off date."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    auto cutoff = parse_cutoff(c.text, kToday);
    if (cutoff) {
      EXPECT_EQ(text_of(*cutoff), c.result);
    } else {
      ASSERT_TRUE(cutoff.error().is_invalid());
      EXPECT_EQ(cutoff.error().problems(), (std::vector<Problem>{{"cutoff", c.result}}));
    }
  }
}

}  // namespace
}  // namespace quorva::import
