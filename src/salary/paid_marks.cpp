/*
 * Freezes a person's salary line for a month by storing its current money figures in
 * salary_payments with a paid_at stamp, and removes that stamp again. mark_paid refuses a month
 * that hasn't started, a person not on that month's list, or a line already paid. It then stores
 * gross, leave deduction, advances and net as the line gives them now. Because salary_line_of
 * prefers a stored paid row, later changes to classes, leave or advances no longer alter those
 * figures. unmark_paid deletes the row unless a later month's payment has already taken back
 * advances.
 */
#include "salary/paid_marks.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// The JSON text used as the detail of both the paid and the unpaid audit rows.
std::string payment_detail(std::string_view month, std::string_view name, std::int64_t net) {
  const nlohmann::json detail = {{"month", std::string(month)}, {"name", std::string(name)}, {"net", net}};
  return detail_text(detail);
}

}  // namespace

std::expected<SalaryLine, AppError> mark_paid(db::Db& db, Kind kind, std::int64_t id, std::string_view month,
                                              Date today) {
  const MonthSpan span = TRY(month_range(month));
  // A month whose first day is after today can't be paid. The current month can.
  if (span.first > today) return std::unexpected(AppError::failed("That month hasn't started yet."));
  // Also refuses a person who isn't on this month's salary list.
  const SalaryLine line = TRY(salary_line_of(db, kind, id, month));
  if (line.paid)
    return std::unexpected(
        AppError::failed(fmt::format("{}'s salary for this month is already marked paid.", line.name)));
  // The line's leave deduction is stored in the deductions column.
  auto written = mark_paid_tx(db, person_column(kind), id, month, line.name, line.gross, line.leave_deduction,
                              line.advances, line.net);
  if (!written) return std::unexpected(AppError::from(written.error()));
  // The line is read again so the answer carries the new payment id and paid_at.
  return salary_line_of(db, kind, id, month);
}

std::expected<void, DbError> mark_paid_tx(db::Db& db, std::string_view column, std::int64_t id,
                                          std::string_view month, std::string_view name, std::int64_t gross,
                                          std::int64_t deductions, std::int64_t advances, std::int64_t net) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Any earlier row for the month, such as one without paid_at, is removed first, so the month
    // has only the new paid row.
    TRY(tx.run(fmt::format("DELETE FROM salary_payments WHERE {} = ?1 AND month = ?2", column), id, month));
    TRY(tx.run(
        fmt::format("INSERT INTO salary_payments ({}, month, gross, deductions, advances, net, paid_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    column),
        id, month, gross, deductions, advances, net, now_stamp()));
    // last_insert_rowid is read right after the insert in the same transaction, so it is the new
    // payment's id.
    return audit_entity(tx, "salary.paid", "salary_payment", tx.last_insert_rowid(),
                        payment_detail(month, name, net));
  });
}

std::expected<SalaryLine, AppError> unmark_paid(db::Db& db, Kind kind, std::int64_t id,
                                                std::string_view month) {
  const SalaryLine line = TRY(salary_line_of(db, kind, id, month));
  if (!line.paid) return std::unexpected(AppError::failed("That salary isn't marked paid."));
  // Counts later-month payment rows that took back any advances, whether or not they have paid_at
  // set.
  const std::int64_t later = TRY(db.one_int(fmt::format("SELECT count(*) FROM salary_payments "
                                                        "WHERE {} = ?1 AND month > ?2 AND advances > 0",
                                                        person_column(kind)),
                                            id, month))
                                 .value_or(0);
  // A later month's figures were worked out with this month's take-back already subtracted.
  // Removing this one would leave those frozen figures based on a take-back that no longer exists.
  // If this month took back nothing, there is nothing to disturb.
  if (later > 0 && line.advances > 0)
    return std::unexpected(
        AppError::failed("A later month's salary already took back advances. Undo that month first."));
  // The row is deleted by its own id, found through the line's paid info.
  auto removed = unmark_paid_tx(db, line.paid->id, line.name, line.net, month);
  if (!removed) return std::unexpected(AppError::from(removed.error()));
  return salary_line_of(db, kind, id, month);
}

std::expected<void, DbError> unmark_paid_tx(db::Db& db, std::int64_t payment_id, std::string_view name,
                                            std::int64_t net, std::string_view month) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run("DELETE FROM salary_payments WHERE id = ?1", payment_id));
    // Logged as a "system" action with the month, name and the net amount that was removed.
    return audit(tx, "system", std::nullopt, std::nullopt, "salary.unpaid", payment_detail(month, name, net));
  });
}

}  // namespace quorva
