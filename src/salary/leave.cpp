/*
 * Marks or clears one day of unpaid leave for a teacher or staff member. set_leave checks, in
 * order, the date, that the person exists, and that the date's month isn't already paid.
 * set_leave_tx then changes the unpaid_leave row and writes a "system" audit row with the date, id
 * and kind, in one transaction.
 */
#include "salary/leave.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/text.hpp"
#include "salary/salary.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// How far ahead leave may be marked.
constexpr std::chrono::days kLeaveAhead{60};

// Surrounding white space is ignored. Past dates are accepted, and the latest allowed date is
// today plus 60 days, inclusive. The answer is the date rewritten by date_text, so stored text is
// uniform whatever form was typed.
std::expected<std::string, AppError> checked_leave_date(std::string_view text, Date today) {
  FieldErrors errors;
  const auto date = read_date(trim_white(text));
  if (!date)
    errors.add_str("date", "Enter the date.");
  else if (std::chrono::sys_days{*date} > std::chrono::sys_days{today} + kLeaveAhead)
    errors.add_str("date", "Pick a date within the next two months.");
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return date_text(*date);
}

// Only rows with paid_at set count as paid.
std::expected<bool, AppError> month_paid(db::Db& db, Kind kind, std::int64_t id, std::string_view month) {
  const std::string sql =
      fmt::format("SELECT count(*) FROM salary_payments WHERE {} = ?1 AND month = ?2 AND paid_at IS NOT NULL",
                  person_column(kind));
  // A NULL count reads as 0, so the month is unpaid.
  return TRY(db.one_int(sql, id, month)).value_or(0) > 0;
}

}  // namespace

std::expected<void, AppError> set_leave(db::Db& db, Kind kind, std::int64_t id, std::string_view date,
                                        bool on, Date today) {
  const std::string day = TRY(checked_leave_date(date, today));
  if (!TRY(person_exists(db, kind, id)))
    return std::unexpected(AppError::failed("That person no longer exists."));
  // The first seven characters of the date text are used as the month key of salary_payments.
  if (TRY(month_paid(db, kind, id, std::string_view(day).substr(0, 7))))
    return std::unexpected(
        AppError::failed("That month's salary is already paid. Undo the payment first to change leave."));
  auto written = set_leave_tx(db, on, person_column(kind), id, day, kind);
  if (!written) return std::unexpected(AppError::from(written.error()));
  return {};
}

std::expected<void, DbError> set_leave_tx(db::Db& db, bool on, std::string_view column, std::int64_t id,
                                          std::string_view date, Kind kind) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // INSERT OR IGNORE makes marking a day already marked succeed without a second row. Clearing a
    // day that isn't marked deletes nothing, but still writes an audit row.
    if (on)
      TRY(tx.run(fmt::format("INSERT OR IGNORE INTO unpaid_leave ({}, date) VALUES (?1, ?2)", column), id,
                 date));
    else
      TRY(tx.run(fmt::format("DELETE FROM unpaid_leave WHERE {} = ?1 AND date = ?2", column), id, date));
    const nlohmann::json detail = {
        {"date", std::string(date)}, {"id", id}, {"kind", std::string(kind_text(kind))}};
    // The actor is "system" with no actor id. The person appears only in the JSON detail.
    return audit(tx, "system", std::nullopt, std::nullopt, on ? "salary.leave" : "salary.leave_clear",
                 detail_text(detail));
  });
}

}  // namespace quorva
