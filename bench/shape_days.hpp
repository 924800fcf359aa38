#pragma once
#include <string>
#include <string_view>

// Day arithmetic on the "YYYY-MM-DD" texts of the shape, and the "YYYY-MM-DDTHH:MM:SS" moments the
// centre stores.
namespace quorva::bench {

// The day so many days after (or before, when negative) the given one.
std::string days_after(std::string_view day, int days);
// Day `day_of_month` of the month `months` after the given day's month.
std::string day_in_month(std::string_view day, int months, unsigned day_of_month);
// Days from the first day to the second.
int days_between(std::string_view first, std::string_view second);
// 0 = Sunday ... 6 = Saturday.
int weekday_of(std::string_view day);
// The moment so many seconds after midnight of the day ("HH:MM" times: minutes_of gives them).
std::string moment(std::string_view day, int seconds);
// Minutes after midnight of an "HH:MM" time.
int minutes_of(std::string_view time);

}  // namespace quorva::bench
