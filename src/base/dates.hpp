#pragma once
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Calendar dates as the centre's records keep them (text "YYYY-MM-DD"), and dates and times of day
// as the staff read them.
namespace quorva {

// A calendar date.
using Date = std::chrono::year_month_day;

// Reads "YYYY-MM-DD" (one-digit month or day allowed) as a real calendar date; nothing otherwise.
std::optional<Date> read_date(std::string_view text);
// Reads a stored local moment "YYYY-MM-DDTHH:MM:SS" (date as read_date reads it, two-digit time) as
// seconds since the epoch, the local zone's rules deciding daylight time; nothing otherwise.
std::optional<std::time_t> read_moment(std::string_view text);
// The date as "YYYY-MM-DD".
std::string date_text(Date date);
// Today's local date (the clock's today()).
Date today_date();
// "2026-12-09" -> "9 Dec 2026"; anything that is not a real date comes back unchanged.
std::string show_date(std::string_view text);
// "16:00" -> "4:00 PM"; anything that is not a time of day comes back unchanged.
std::string show_time(std::string_view text);

}  // namespace quorva
