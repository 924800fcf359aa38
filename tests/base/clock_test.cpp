/*
 * Tests for read_moment and the test clock. read_moment turns stored local text into a time_t that
 * formats back to the same text, and it refuses every other form. set_test_moment and
 * set_test_clock pin now_moment and now_seconds until set_test_clock(std::nullopt) returns them to
 * the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/dates.hpp"

namespace quorva {
namespace {

using namespace std::chrono_literals;

// The moment as the local clock writes it, to show that reading gives back what was written.
std::string local_stamp(std::time_t moment) {
  // localtime_r converts to the local calendar. strftime returns the number of characters written,
  // which sets the string's length.
  std::tm local{};
  localtime_r(&moment, &local);
  char buffer[32];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local));
}

TEST(MomentDates, ReadsStoredLocalMomentsBackToTheSecondTheyWereWritten) {
  for (const char* text : {"2026-12-09T16:25:00", "2026-01-01T00:00:00", "2024-02-29T23:59:59"}) {
    SCOPED_TRACE(text);
    const auto read = read_moment(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(local_stamp(*read), text);
  }
  // Differences between read moments come out in plain seconds, including across a year boundary.
  EXPECT_EQ(*read_moment("2026-12-09T10:30:00") - *read_moment("2026-12-09T10:00:00"), 1800);
  EXPECT_EQ(*read_moment("2027-01-01T00:00:00") - *read_moment("2026-12-31T23:59:59"), 1);
}

TEST(MomentDates, RefusesWhatIsNotAStoredMoment) {
  // Refused: a date alone, a space instead of T, no seconds, hour 24, minute or second 60, 30
  // February, a Z suffix, wrong digit counts and a sign.
  for (const char* text : {"", "2026-12-09", "2026-12-09 16:25:00", "2026-12-09T16:25", "2026-12-09T24:00:00",
                           "2026-12-09T16:60:00", "2026-12-09T16:25:60", "2026-02-30T10:00:00",
                           "2026-12-09T16:25:00Z", "2026-12-09T1:25:000", "2026-12-09T+1:25:00"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_moment(text), std::nullopt);
  }
}

TEST(MomentDates, TheTestClockKeepsItsFractionOfASecond) {
  // from_time_t gives a whole second, and adding 500ms gives a moment with a fraction.
  const Moment fixed = std::chrono::system_clock::from_time_t(1765274400) + 500ms;
  set_test_moment(fixed);
  EXPECT_EQ(now_moment(), fixed);
  EXPECT_EQ(now_seconds(), 1765274400);  // the fraction is dropped, never rounded up
  set_test_clock(1765274401);
  EXPECT_EQ(now_moment(), std::chrono::system_clock::from_time_t(1765274401));
  // nullopt goes back to the real clock, which is later than the pinned second.
  set_test_clock(std::nullopt);
  EXPECT_GT(now_seconds(), 1765274401);
}

}  // namespace
}  // namespace quorva
