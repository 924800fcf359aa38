#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/dates.hpp"

// How a spreadsheet cell's value becomes the text an import reads, whatever the reader.
namespace quorva::import {

// How a workbook counts its date serials: Excel's 1900 system, whose serial 1 is 1 January 1900 and
// whose serial 60 is 29 February 1900, a day that never was (kept from Lotus 1-2-3), or the 1904
// system of a workbook made on an old Mac, whose serial 0 is 1 January 1904.
enum class DateSystem : std::uint8_t { From1900, From1904 };

// A number as people read it: whole numbers below 10^15 as their digits ("5", "-42"), any other
// number in the shortest decimal form that reads back as the same number, never with an exponent.
std::string number_text(double value);
// "YYYY-MM-DD" of the day part of a date serial. Nothing for a serial that is no day: the days of the
// 1900 system that never were, 0 January and 29 February 1900, a negative serial, which counts no day
// in either system, and one past 31 December 9999 (a mobile number in a date format among them). The
// spreadsheet shows something for each, so the cell is no empty one.
std::optional<std::string> serial_date_text(double serial, DateSystem system);
// "YYYY-MM-DD" of a year, month and day; empty when they make no real date of the years 1 to 9999.
std::string calendar_date_text(long long year, long long month, long long day);
// The date part of an ISO date or date-time ("2026-06-05T18:30:00" gives "2026-06-05"); else empty.
std::string iso_date_part(std::string_view text);
// True when a number format's code shows dates: days or years outside quotes and brackets.
bool code_shows_date(std::string_view code);
// The number formats a workbook defines itself, by id: whether each shows dates, judged once from its
// code when it is read, however many cell formats use it.
using OwnFormats = std::unordered_map<std::size_t, bool>;
// True when a workbook's number format shows dates. A format the workbook defines itself is judged by
// its code, whatever its id. Any other id keeps the meaning of Excel's built-in formats.
bool is_date_format(std::size_t format_id, const OwnFormats& own);

}  // namespace quorva::import
