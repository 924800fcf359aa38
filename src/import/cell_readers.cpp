#include "import/cell_readers.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/money.hpp"
#include "base/text.hpp"

namespace quorva::import {
namespace {

// The pieces of a day-first date: the text split at every "/", "-", "." and space.
std::vector<std::string_view> date_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == '/' || text[at] == '-' || text[at] == '.' || text[at] == ' ') {
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

// Digits with an optional leading "+"; the digits alone, or nothing.
std::optional<std::string_view> unsigned_digits(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (const char c : part)
    if (c < '0' || c > '9') return std::nullopt;
  return part;
}

std::optional<unsigned> small_number(std::string_view digits) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The day, month and year digits of a text shaped as a date written day first, the day and month in
// range; the year's width is left to the caller.
struct DayFirstParts {
  unsigned day;
  unsigned month;
  std::string_view year;
};

std::optional<DayFirstParts> day_first_parts(std::string_view text) {
  const std::vector<std::string_view> parts = date_parts(text);
  if (parts.size() != 3) return std::nullopt;
  const auto day_digits = unsigned_digits(parts[0]);
  const auto month_digits = unsigned_digits(parts[1]);
  const auto year_digits = unsigned_digits(parts[2]);
  if (!day_digits || !month_digits || !year_digits) return std::nullopt;
  const auto day = small_number(*day_digits);
  const auto month = small_number(*month_digits);
  if (!day || !month || *day < 1 || *day > 31 || *month < 1 || *month > 12) return std::nullopt;
  return DayFirstParts{*day, *month, *year_digits};
}

std::optional<Date> day_first_date(std::string_view text) {
  const auto parts = day_first_parts(text);
  // Only two or four digits make a year: 5/6/206 is no date of the year 206, and 5/6/20260 none at all.
  if (!parts || (parts->year.size() != 2 && parts->year.size() != 4)) return std::nullopt;
  auto year = small_number(parts->year);
  if (!year) return std::nullopt;
  if (parts->year.size() == 2) *year += 2000;
  const Date date{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{parts->month},
                  std::chrono::day{parts->day}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// A year as a date is written with one: two digits, or four and more (LibreOffice writes a year past
// 9999 for a number too large for a date).
bool year_width(std::string_view digits) {
  return digits.size() == 2 || digits.size() >= 4;
}

// A day and a month in either order, of one or two digits each: a group of three is the thousands of
// an amount ("10 10 010"), never a day.
bool day_and_month(std::string_view first, std::string_view second) {
  if (first.size() > 2 || second.size() > 2) return false;
  const unsigned a = small_number(first).value_or(0);
  const unsigned b = small_number(second).value_or(0);
  if (a < 1 || b < 1) return false;
  return (a <= 31 && b <= 12) || (a <= 12 && b <= 31);
}

// Three groups of digits with a year at one end and a day and a month beside it in either order, as
// the world writes dates (06/15/2026, 2026 06 05, 31/02/2026), whatever the calendar makes of them.
// Lakhs written with spaces ("1 10 000") end in three digits, which are neither a year nor a day.
bool date_shape(std::string_view text) {
  const std::vector<std::string_view> parts = date_parts(text);
  if (parts.size() != 3) return false;
  std::string_view digits[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const auto part = unsigned_digits(parts[i]);
    if (!part) return false;
    digits[i] = *part;
  }
  return (year_width(digits[2]) && day_and_month(digits[0], digits[1])) ||
         (year_width(digits[0]) && day_and_month(digits[1], digits[2]));
}

std::string without_rs(std::string_view lower) {
  std::string out;
  out.reserve(lower.size());
  for (std::size_t at = 0; at < lower.size(); ++at) {
    if (lower.substr(at, 2) == "rs") {
      ++at;
      continue;
    }
    out.push_back(lower[at]);
  }
  return out;
}

// A minus before the first digit makes the amount negative: a credit, never money owed.
bool minus_before_digits(std::string_view text) {
  const std::size_t digit = text.find_first_of("0123456789");
  if (digit == std::string_view::npos) return false;
  return text.substr(0, digit).find('-') != std::string_view::npos;
}

// A "/" or "-" between digits splits numbers that no amount joins: "15/15/2026" is no 1,51,52,026 and
// "1500-00" no 1,50,000. After the digits they are the "/-" written after an amount.
bool mark_between_digits(std::string_view text) {
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return false;
  const std::size_t last = text.find_last_of("0123456789");
  return text.substr(first, last - first).find_first_of("/-") != std::string_view::npos;
}

// Spaces and commas between digits group them as thousands and lakhs do ("1,00,000", "1 10 000",
// "15,000"): a group of three last, two or three before it. Any other split ("005 06 2026", "1500,50")
// is no amount, so that its digits are never joined into one.
bool grouped_as_thousands(std::string_view text) {
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return true;
  const std::size_t end = text.find_first_not_of("0123456789 ,", first);
  std::string_view whole = text.substr(first, end == std::string_view::npos ? end : end - first);
  whole = whole.substr(0, whole.find_last_of("0123456789") + 1);
  std::vector<std::size_t> widths{0};
  for (const char c : whole) {
    if (c >= '0' && c <= '9')
      ++widths.back();
    else if (widths.back() != 0)
      widths.push_back(0);
  }
  if (widths.size() == 1) return true;
  if (widths.front() > 3 || widths.back() != 3) return false;
  for (std::size_t i = 1; i + 1 < widths.size(); ++i)
    if (widths[i] != 2 && widths[i] != 3) return false;
  return true;
}

}  // namespace

std::string clean_amount(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (c == U' ' || c == U',' || c == U'-' || c == U'/' || c == kRupeeSign) return;
    out.append(bytes);
  });
  return out;
}

std::optional<Date> parse_import_date(std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  if (auto iso = read_date(trimmed)) return iso;
  return day_first_date(trimmed);
}

bool reads_as_date(std::string_view text) {
  return date_shape(trim_white(text));
}

std::optional<std::int64_t> parse_rupees(std::string_view text) {
  if (reads_as_date(text)) return std::nullopt;
  const std::string spoken = without_rs(lower_ascii(text));
  if (minus_before_digits(spoken) || mark_between_digits(spoken) || !grouped_as_thousands(spoken))
    return std::nullopt;
  std::string number = clean_amount(spoken);
  const std::size_t first = number.find_first_not_of('.');
  number.erase(0, first == std::string::npos ? number.size() : first);
  if (number.empty()) return 0;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  if (!(value >= 0) || value >= static_cast<double>(kRupeesLimit) || std::trunc(value) != value)
    return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::expected<std::optional<Date>, AppError> parse_cutoff(const std::optional<std::string>& text,
                                                          Date today) {
  if (!text) return std::optional<Date>{};
  const std::string_view trimmed = trim_white(*text);
  if (trimmed.empty()) return std::optional<Date>{};
  const std::optional<Date> date = read_date(trimmed);
  if (!date) return std::unexpected(AppError::invalid({{"cutoff", "Enter the cut-off date."}}));
  if (std::chrono::sys_days(*date) > std::chrono::sys_days(today))
    return std::unexpected(AppError::invalid({{"cutoff", "The cut-off date can't be in the future."}}));
  return date;
}

std::optional<std::string> optional_cell(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace quorva::import
