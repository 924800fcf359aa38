#include "import/cell_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorva::import {
namespace {

using namespace std::chrono;

constexpr double kWholeLimit = 1e15;

// Excel's built-in formats that show a date (its own and the East Asian ones); times alone are not dates.
constexpr std::array<std::size_t, 22> kDateFormatIds = {14, 15, 16, 17, 22, 27, 28, 29, 30, 31, 34,
                                                        35, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58};

// The days the serials count from. The 1900 system's serial 60 is the 29 February 1900 that never was,
// so from serial 61 on it counts from a day earlier than before.
constexpr Date kOrigin1900{year{1899}, December, day{31}};
constexpr Date kOrigin1900AfterLeapDay{year{1899}, December, day{30}};
constexpr Date kOrigin1904{year{1904}, January, day{1}};
constexpr std::int64_t kLotusLeapDay = 60;
constexpr Date kLastDay{year{9999}, December, day{31}};

// The serial of 31 December 9999, the last day a spreadsheet shows as a date.
constexpr std::int64_t last_serial(Date origin) {
  return (sys_days(kLastDay) - sys_days(origin)).count();
}

bool in_range(Date date) {
  return date.ok() && date.year() >= year{1} && date.year() <= year{9999};
}

}  // namespace

std::string number_text(double value) {
  if (std::isfinite(value) && std::fabs(value) < kWholeLimit && std::trunc(value) == value)
    return std::to_string(static_cast<std::int64_t>(value));
  std::array<char, 400> buffer{};
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) return {};
  return std::string(buffer.data(), end);
}

std::optional<std::string> serial_date_text(double serial, DateSystem system) {
  Date origin = system == DateSystem::From1900 ? kOrigin1900AfterLeapDay : kOrigin1904;
  if (!(serial >= 0 && serial < static_cast<double>(last_serial(origin) + 1))) return std::nullopt;
  const auto serial_day = static_cast<std::int64_t>(std::floor(serial));
  if (system == DateSystem::From1900) {
    if (serial_day == 0 || serial_day == kLotusLeapDay) return std::nullopt;
    if (serial_day < kLotusLeapDay) origin = kOrigin1900;
  }
  return date_text(Date{sys_days(origin) + days(serial_day)});
}

std::string calendar_date_text(long long year_number, long long month_number, long long day_number) {
  if (year_number < 1 || year_number > 9999 || month_number < 1 || month_number > 12 || day_number < 1 ||
      day_number > 31)
    return {};
  const Date date{year{static_cast<int>(year_number)}, month{static_cast<unsigned>(month_number)},
                  day{static_cast<unsigned>(day_number)}};
  return in_range(date) ? date_text(date) : std::string();
}

std::string iso_date_part(std::string_view text) {
  if (text.size() < 10 || (text.size() > 10 && text[10] != 'T')) return {};
  const std::optional<Date> date = read_date(text.substr(0, 10));
  if (!date || !in_range(*date)) return {};
  return date_text(*date);
}

bool code_shows_date(std::string_view code) {
  bool quoted = false;
  bool bracketed = false;
  for (std::size_t at = 0; at < code.size(); ++at) {
    const char c = code[at];
    if (quoted) {
      quoted = c != '"';
    } else if (bracketed) {
      bracketed = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracketed = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++at;  // the next character is shown as it is, or fills space
    } else if (c == ';') {
      break;  // the first section decides
    } else if (c == 'd' || c == 'D' || c == 'y' || c == 'Y') {
      return true;
    }
  }
  return false;
}

bool is_date_format(std::size_t format_id, const OwnFormats& own) {
  const auto defined = own.find(format_id);
  if (defined == own.end()) return std::ranges::find(kDateFormatIds, format_id) != kDateFormatIds.end();
  return defined->second;
}

}  // namespace quorva::import
