#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/dates.hpp"

// How a spreadsheet cell's value becomes the text an import reads, whatever the reader.
namespace quorva::import {

// The day a spreadsheet's date serial 0 stands for: 30 December 1899, or 1 January 1904 in a workbook
// made on an old Mac.
inline constexpr Date kOrigin1900{std::chrono::year{1899}, std::chrono::December, std::chrono::day{30}};
inline constexpr Date kOrigin1904{std::chrono::year{1904}, std::chrono::January, std::chrono::day{1}};

// A number as people read it: whole numbers below 10^15 as their digits ("5", "-42"), any other
// number in the shortest decimal form that reads back as the same number, never with an exponent.
std::string number_text(double value);
// "YYYY-MM-DD" of the day part of a date serial; empty when it is no date of the years 1 to 9999.
std::string serial_date_text(double serial, Date origin);
// "YYYY-MM-DD" of a year, month and day; empty when they make no real date of the years 1 to 9999.
std::string calendar_date_text(long long year, long long month, long long day);
// The date part of an ISO date or date-time ("2026-06-05T18:30:00" gives "2026-06-05"); else empty.
std::string iso_date_part(std::string_view text);
// The number formats a workbook defines itself: their codes by id.
using OwnFormats = std::unordered_map<std::size_t, std::string>;
// True when a workbook's number format shows dates. A format the workbook defines itself is judged by
// its code, whatever its id: days or years outside quotes and brackets. Any other id keeps the meaning
// of Excel's built-in formats.
bool is_date_format(std::size_t format_id, const OwnFormats& own);

}  // namespace quorva::import
