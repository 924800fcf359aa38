/*
 * Parses and formats the dates and times the records keep, using a small digit reader that each
 * parser calls with its own width limit and a position it advances. read_moment builds on
 * read_date and hands the fields to mktime in the local zone. show_date and show_time fall back to
 * the input text whenever it does not parse.
 */
#include "base/dates.hpp"

#include <fmt/format.h>

#include <array>

#include "base/clock.hpp"

namespace quorva {
namespace {

using namespace std::chrono;

// Reads 1 to max_digits ASCII digits at `at`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& at, std::size_t max_digits) {
  const std::size_t start = at;
  unsigned value = 0;
  while (at < text.size() && at - start < max_digits && text[at] >= '0' && text[at] <= '9')
    value = value * 10 + static_cast<unsigned>(text[at++] - '0');
  if (at == start) return std::nullopt;
  return value;
}

bool take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<Date> read_date(std::string_view text) {
  std::size_t at = 0;
  const auto year_number = read_digits(text, at, 4);
  // at != 4 demands exactly four year digits. "26-01-01" stops at 2 and is refused, while
  // "20261-01-01" reads 2026 and then fails on the missing dash.
  if (!year_number || at != 4 || !take(text, at, '-')) return std::nullopt;
  const auto month_number = read_digits(text, at, 2);
  if (!month_number || !take(text, at, '-')) return std::nullopt;
  const auto day_number = read_digits(text, at, 2);
  // The day must end the text, so "2026-1-9" passes (at reaches 8) but "2026-01-09x" does not.
  if (!day_number || at != text.size()) return std::nullopt;
  const Date date{year{static_cast<int>(*year_number)}, month{*month_number}, day{*day_number}};
  // ok() rejects impossible days such as 2026-02-30, which the digit checks let through.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<std::time_t> read_moment(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const auto date = read_date(text.substr(0, t));
  const std::string_view clock = text.substr(t + 1);
  // The time part is exactly eight characters with colons at 2 and 5, so "9:05:00" is refused.
  if (!date || clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  unsigned parts[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t at = i * 3;
    const auto value = read_digits(clock, at, 2);
    // Each field starts at 0, 3 or 6 and must end two characters later, so a non-digit inside a
    // field is refused.
    if (!value || at != i * 3 + 2) return std::nullopt;
    parts[i] = *value;
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  std::tm local{};
  local.tm_year = static_cast<int>(date->year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date->month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date->day()));
  local.tm_hour = static_cast<int>(parts[0]);
  local.tm_min = static_cast<int>(parts[1]);
  local.tm_sec = static_cast<int>(parts[2]);
  local.tm_isdst = -1;  // the zone's own rule for that day, as the clock wrote it
  const std::time_t seconds = std::mktime(&local);
  // mktime converts using the local zone's rules and marks failure with -1.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return seconds;
}

std::string date_text(Date date) {
  // Zero-padded: year 5, month 3, day 7 gives "0005-03-07".
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

Date today_date() {
  // today() is always a real date written by strftime.
  return read_date(today()).value_or(Date{year{1970}, January, day{1}});
}

std::string show_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::optional<Date> date = read_date(text);
  if (!date) return std::string(text);
  // The day is unpadded and the month indexes kMonths from 0, so "2026-03-07" gives "7 Mar 2026".
  return fmt::format("{} {} {:04}", static_cast<unsigned>(date->day()),
                     kMonths[static_cast<unsigned>(date->month()) - 1], static_cast<int>(date->year()));
}

std::string show_time(std::string_view text) {
  std::size_t at = 0;
  const auto hours = read_digits(text, at, 2);
  if (!hours || !take(text, at, ':')) return std::string(text);
  const auto minutes = read_digits(text, at, 2);
  if (!minutes || at != text.size() || *hours > 23 || *minutes > 59) return std::string(text);
  // Example: 00:30 gives 12:30 AM, 12:05 gives 12:05 PM and 16:00 gives 4:00 PM; a one-digit hour
  // such as "9:05" is accepted.
  const unsigned hour12 = *hours % 12 == 0 ? 12 : *hours % 12;
  std::string out = std::to_string(hour12);
  out.push_back(':');
  out.push_back(static_cast<char>('0' + *minutes / 10));
  out.push_back(static_cast<char>('0' + *minutes % 10));
  out.append(*hours < 12 ? " AM" : " PM");
  return out;
}

}  // namespace quorva
