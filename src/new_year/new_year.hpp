#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "store/db.hpp"

// Starting a new academic year: the ending year archived, its plans and batches copied a year on,
// unpaid balances carried forward, students moved up a class or marked as left, all at once.
namespace quorva {

// Where the students of one class go: to another class, or nothing when they leave the centre.
struct ClassMove {
  std::string from;
  std::optional<std::string> to;
  std::int64_t students = 0;  // active students in the class; not used on input
  bool operator==(const ClassMove&) const = default;
};

// What a new year would start with, for the owner to confirm.
struct NewYearPlan {
  Year current;
  std::string starts_on;
  std::string ends_on;
  std::vector<ClassMove> moves;  // in class order
  std::int64_t batches = 0;
  std::int64_t plans = 0;
  std::int64_t carry_students = 0;
  std::int64_t carry_amount = 0;
};

// The dates and class moves the owner confirmed.
struct NewYearInput {
  std::string starts_on;
  std::string ends_on;
  std::vector<ClassMove> moves;
};

// A balance carried into the new year as an opening balance.
struct Carry {
  std::int64_t student_id = 0;
  std::int64_t amount = 0;
  bool operator==(const Carry&) const = default;
};

// The date text n years on (29 February falling to the 28th); a text that is no date comes back unchanged.
std::string shift_date_years(std::string_view date, int n);

// The suggested dates and moves, with what would be copied and carried; creates the first year if none.
[[nodiscard]] std::expected<NewYearPlan, AppError> new_year_preview(db::Db& db, Date today);
// Every student of the year who still owes, with the balance, in the order of the year's fee rows.
[[nodiscard]] std::expected<std::vector<Carry>, AppError> carry_forward(db::Db& db, std::int64_t year_id,
                                                                        Date today);
// Checks the input and starts the new year; gives the new current year.
[[nodiscard]] std::expected<Year, AppError> start_new_year(db::Db& db, const NewYearInput& input, Date today);
// The one write transaction of a start, with its "year.start" audit row.
[[nodiscard]] std::expected<void, DbError> tx_start_new_year(db::Db& db, std::int64_t ending_id,
                                                             const Year& ending, std::string_view name,
                                                             Date first, Date last, int years_on,
                                                             std::span<const Carry> carries,
                                                             std::span<const ClassMove> moves,
                                                             std::string_view leaving_day);
// Takes the move marker off every class that begins with it; runs inside the caller's transaction.
[[nodiscard]] std::expected<void, DbError> strip_class_marker(db::Db& db);

}  // namespace quorva
