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
// True when the text is written as a date: three groups of digits split by "/", "-", "." or a space,
// a year of two digits, or four and more, at one end and a day and a month of one or two digits beside
// it in either order ("06/15/2026", "2026 06 05", "31/02/2026"), spaces around. Amounts as "1,500/-",
// "1500-", "1 10 000" and "10 010.00" are no dates.
bool reads_as_date(std::string_view text);
// Whole rupees from 0 to 999,999,999 as people write them ("Rs. 1,500/-", "₹ 2,000", "1 10 000",
// "1e3"); a blank cell is 0; nothing for text that is no such amount, a fraction, a minus before the
// digits split by "/" or "-", spaces or commas that group no thousands, or a date.
std::optional<std::int64_t> parse_rupees(std::string_view text);
// The text without spaces, commas, hyphens, slashes and rupee signs, as amounts are read.
std::string clean_amount(std::string_view text);
// The cut-off date of an upload: nothing when absent or blank; Invalid on "cutoff" when it is no ISO
// date or lies after today.
[[nodiscard]] std::expected<std::optional<Date>, AppError> parse_cutoff(
    const std::optional<std::string>& text, Date today);

}  // namespace quorva::import
