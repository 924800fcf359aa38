#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "store/db.hpp"

// Days on which the centre holds no classes. A holiday's date is its key; it belongs to no year,
// but the list and the checks on saving use the current year's days.
namespace quorva {

// A holiday with the number of class sessions already saved on its date.
struct HolidayRow {
  std::string date;
  std::string name;
  std::int64_t sessions = 0;
  bool operator==(const HolidayRow&) const = default;
};

// The Holidays tab: the current year, today and the year's holidays.
struct HolidaysPage {
  Year year;
  std::string today;
  std::vector<HolidayRow> holidays;
};

// The name of the holiday on a "YYYY-MM-DD" date of any year, or nothing.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> holiday_on(db::Db& db,
                                                                            std::string_view date);
// The holidays from the year's first to its last day, in date order.
[[nodiscard]] std::expected<std::vector<HolidayRow>, DbError> list_holidays(db::Db& db, const Year& year);

// Adds a holiday, or with an original date replaces that one (renamed, moved or both).
[[nodiscard]] std::expected<HolidayRow, AppError> save_holiday(db::Db& db, const Year& year,
                                                               const std::optional<std::string>& original,
                                                               std::string_view date, std::string_view name);
// Removes the original (when given) and inserts the holiday, with its audit row.
[[nodiscard]] std::expected<void, DbError> tx_save_holiday(db::Db& db,
                                                           const std::optional<std::string>& original,
                                                           std::string_view date, std::string_view name);
// Removes the holiday on the date; "That holiday was already removed." when there is none.
[[nodiscard]] std::expected<void, DbError> tx_delete_holiday(db::Db& db, std::string_view date);

}  // namespace quorva
