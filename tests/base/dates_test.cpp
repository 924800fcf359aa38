/*
 * Tests show_date and show_time. show_date turns year-month-day text into "D Mon YYYY" and
 * show_time turns 24-hour "H:MM" into 12-hour text. Any input either one cannot read is returned
 * unchanged rather than refused.
 */
#include "base/dates.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quorva {
namespace {

// Pairs an input with the exact text expected back.
struct ShownCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ShownDates, ShowDateReadsRealCalendarDates) {
  // One-digit months and days are accepted, as in "2026-3-5". 2024 and 2000 have a 29 February,
  // but 2025 and 1900 do not.
  const ShownCase cases[] = {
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
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show_date(c.input), c.expected);
  }
}

TEST(ShownDates, ShowDateNamesEveryMonth) {
  const std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    // The month is zero-padded to two digits, so m = 3 gives "2026-03-15".
    const std::string input = "2026-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-15";
    EXPECT_EQ(show_date(input), "15 " + std::string(months[m - 1]) + " 2026");
  }
}

TEST(ShownDates, ShowTimeUsesTheTwelveHourClock) {
  // Hour 0 shows as 12 AM and hour 12 as 12 PM, and "7:5" gains a padded minute. Hour 24, minute
  // 60, a seconds part, surrounding spaces and missing parts are all rejected.
  const ShownCase cases[] = {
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
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show_time(c.input), c.expected);
  }
}

}  // namespace
}  // namespace quorva
