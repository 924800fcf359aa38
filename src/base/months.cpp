/*
 * Turns "YYYY-MM" keys into a month's first and last dates, and builds low and high bounds for
 * picking, by text comparison, the stored texts that start with a month or day.
 */
#include "base/months.hpp"

#include "base/text.hpp"

namespace quorva {

std::optional<MonthSpan> read_month_strict(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6})
    if (!is_ascii_digit(text[i])) return std::nullopt;
  const int year_number = std::stoi(std::string(text.substr(0, 4)));
  // Built from the two checked digits, so "2024-07" gives 7; "00" and "13" are refused next.
  const unsigned month_number = static_cast<unsigned>((text[5] - '0') * 10 + (text[6] - '0'));
  if (month_number < 1 || month_number > 12) return std::nullopt;
  const std::chrono::year_month ym{std::chrono::year{year_number}, std::chrono::month{month_number}};
  return MonthSpan{.key = std::string(text),
                   .first = Date{ym / std::chrono::day{1}},
                   .last = Date{ym / std::chrono::last}};
}

TextRange month_text_range(std::string_view month) {
  // "." is the character after "-", so every text that starts with "{month}-" lies below "{month}.".
  return {std::string(month) + "-", std::string(month) + "."};
}

TextRange day_text_range(std::string_view day) {
  std::string high(day);
  // Raising the last character gives a text just past every text that starts with day:
  // "2024-07-05" becomes "2024-07-06".
  if (!high.empty()) ++high.back();
  return {std::string(day), high};
}

}  // namespace quorva
