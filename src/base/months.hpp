#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/dates.hpp"

// Months as the records name them: text "YYYY-MM".
namespace quorva {

// A month read strictly: its text as given and its first and last days.
struct MonthSpan {
  std::string key;
  Date first;
  Date last;
};

// Reads exactly four ASCII digits, "-", and a month 01 to 12; nothing else. A loose reading would let
// "2026-6" pass as a second name for June that matches no stored date.
std::optional<MonthSpan> read_month_strict(std::string_view text);
// The half-open text range [low, high) of the dates "YYYY-MM-DD" (and moments) within the month: the
// same rows as LIKE "{month}-%", but one an index on the column can seek.
struct TextRange {
  std::string low;
  std::string high;
};
TextRange month_text_range(std::string_view month);
// The same range for the moments of one day "YYYY-MM-DD" (LIKE "{day}%").
TextRange day_text_range(std::string_view day);

}  // namespace quorva
