/*
 * Day helpers for the generated centre; each one parses its "YYYY-MM-DD" input through day_of, so
 * a malformed day stops generation.
 */
#include "shape_days.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/dates.hpp"
#include "must.hpp"

namespace quorva::bench {
namespace {

std::chrono::sys_days day_of(std::string_view text) {
  const auto date = read_date(text);
  if (!date) generation_failed("a day of the shape", std::string(text));
  return std::chrono::sys_days{*date};
}

}  // namespace

std::string days_after(std::string_view day, int days) {
  return date_text(Date{day_of(day) + std::chrono::days{days}});
}

std::string day_in_month(std::string_view day, int months, unsigned day_of_month) {
  const Date start{day_of(day)};
  // Adding months carries into the year: "2026-11-16" with 2 months and day 5 gives "2027-01-05".
  const auto in_month = std::chrono::year_month{start.year(), start.month()} + std::chrono::months{months};
  return date_text(Date{in_month.year(), in_month.month(), std::chrono::day{day_of_month}});
}

int days_between(std::string_view first, std::string_view second) {
  // Negative when the second day is earlier.
  return static_cast<int>((day_of(second) - day_of(first)).count());
}

int weekday_of(std::string_view day) {
  return static_cast<int>(std::chrono::weekday{day_of(day)}.c_encoding());
}

std::string moment(std::string_view day, int seconds) {
  // 37800 seconds gives T10:30:00. Hours are not wrapped, so seconds must stay below a day.
  return fmt::format("{}T{:02}:{:02}:{:02}", day, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int minutes_of(std::string_view time) {
  // Reads fixed positions with no check, so the text must start with HH:MM: "16:30" gives 990.
  return ((time[0] - '0') * 10 + (time[1] - '0')) * 60 + (time[3] - '0') * 10 + (time[4] - '0');
}

}  // namespace quorva::bench
