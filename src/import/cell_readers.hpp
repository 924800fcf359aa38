#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/dates.hpp"
#include "base/errors.hpp"

// Readers of what people type into spreadsheet cells: dates and rupee amounts in their many shapes,
// and the cut-off date the office interface sends with an upload.
namespace quorva::import {

// A blank cell is no value.
std::optional<std::string> optional_cell(std::string_view text);

// The largest amount a cell may hold, plus one.
inline constexpr std::int64_t kRupeesLimit = 1'000'000'000;

// "2026-06-05", or day first as 5/6/2026, 05.06.2026, 05 06 2026 or 5/6/26 (a two-digit year is
// 20xx); nothing for anything else or an impossible date.
std::optional<Date> parse_import_date(std::string_view text);
// True when the text is written as a date: every shape parse_import_date reads, year first with
// slashes ("1904/02/08"), and day first with an impossible day or a year past 9999. Amounts such as
// "1,500/-" and "1500-" are no dates.
bool reads_as_date(std::string_view text);
// Whole rupees from 0 to 999,999,999 as people write them ("Rs. 1,500/-", "₹ 2,000", "1e3"); a
// blank cell is 0; nothing for text that is no such amount, a fraction, or a minus before the digits.
std::optional<std::int64_t> parse_rupees(std::string_view text);
// The text without spaces, commas, hyphens, slashes and rupee signs, as amounts are read.
std::string clean_amount(std::string_view text);
// The cut-off date of an upload: nothing when absent or blank; Invalid on "cutoff" when it is no ISO
// date or lies after today.
[[nodiscard]] std::expected<std::optional<Date>, AppError> parse_cutoff(
    const std::optional<std::string>& text, Date today);

}  // namespace quorva::import
