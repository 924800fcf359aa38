// calendar: academic years, instalment plans, batches with their weekly timetable, and holidays.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// The academic years: exactly one is current; archived ones are read-only.
namespace quorva {

// An academic year with its first and last day as "YYYY-MM-DD".
struct Year {
  std::int64_t id = 0;
  std::string name;
  std::string starts_on;
  std::string ends_on;
  bool operator==(const Year&) const = default;
};

// A year of the fees page's year picker.
struct YearItem {
  std::int64_t id = 0;
  std::string name;
  bool current = false;
  bool operator==(const YearItem&) const = default;
};

// The longest academic year, first to last day: about 18 months.
inline constexpr int kLongestYearDays = 550;

// The year's name from its first and last day: 2026, or 2026–27 across two calendar years.
std::string year_name(Date first, Date last);

// The current year; on an empty table it first creates one (with its default plans) from today.
[[nodiscard]] std::expected<Year, AppError> current_year(db::Db& db, Date today);
// The current year, or nothing when there is none.
[[nodiscard]] std::expected<std::optional<Year>, DbError> current_year_row(db::Db& db);
// The year with this id, or nothing.
[[nodiscard]] std::expected<std::optional<Year>, DbError> year_by_id(db::Db& db, std::int64_t id);
// Every year, newest first.
[[nodiscard]] std::expected<std::vector<YearItem>, DbError> list_years(db::Db& db);
// Whether the row of a table of a year's records ("batches", "instalment_plans") belongs to an archived
// year; false when there is no such row.
[[nodiscard]] std::expected<bool, DbError> in_archived_year(db::Db& db, std::string_view table,
                                                            std::int64_t id);

// Inserts the three default plans of a year starting in start_year; runs inside the caller's transaction.
[[nodiscard]] std::expected<void, DbError> create_default_plans(db::Db& db, std::int64_t year_id,
                                                                int start_year);
// Creates a current year with its default plans and its "year.create" audit row.
[[nodiscard]] std::expected<void, DbError> tx_create_year(db::Db& db, Date first, Date last, int start_year);

// Checks the two date texts and changes the year's dates and name; gives the current year read back.
[[nodiscard]] std::expected<Year, AppError> save_year(db::Db& db, std::int64_t year_id,
                                                      std::string_view first, std::string_view last);
// Changes an unarchived year's dates and name with its "year.update" audit row.
[[nodiscard]] std::expected<void, DbError> tx_update_year(db::Db& db, Date first, Date last,
                                                          std::int64_t year_id);

}  // namespace quorva
