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

std::optional<Date> day_first_date(std::string_view text) {
  const std::vector<std::string_view> parts = date_parts(text);
  if (parts.size() != 3) return std::nullopt;
  const auto day_digits = unsigned_digits(parts[0]);
  const auto month_digits = unsigned_digits(parts[1]);
  const auto year_digits = unsigned_digits(parts[2]);
  if (!day_digits || !month_digits || !year_digits) return std::nullopt;
  // Only two or four digits make a year: 5/6/206 is no date of the year 206, and 5/6/20260 none at all.
  if (year_digits->size() != 2 && year_digits->size() != 4) return std::nullopt;
  const auto day = small_number(*day_digits);
  const auto month = small_number(*month_digits);
  auto year = small_number(*year_digits);
  if (!day || !month || !year || *day < 1 || *day > 31 || *month < 1 || *month > 12) return std::nullopt;
  if (year_digits->size() == 2) *year += 2000;
  const Date date{std::chrono::year{static_cast<int>(*year)}, std::chrono::month{*month},
                  std::chrono::day{*day}};
  if (!date.ok()) return std::nullopt;
  return date;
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

std::optional<std::int64_t> parse_rupees(std::string_view text) {
  const std::string spoken = without_rs(lower_ascii(text));
  if (minus_before_digits(spoken)) return std::nullopt;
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
