#include "fees/fee_pages.hpp"

#include <algorithm>

#include "base/result.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::string_view kPaymentColumns =
    "SELECT p.id, p.student_id, s.name, s.class, p.amount, p.mode, p.reference, p.receipt_no, p.paid_at, "
    "t.name, p.cancelled_at, p.cancel_reason, c.name "
    "FROM payments p JOIN students s ON s.id = p.student_id "
    "LEFT JOIN staff t ON t.id = p.taken_by LEFT JOIN staff c ON c.id = p.cancelled_by WHERE ";
constexpr std::string_view kNewestFirst = " ORDER BY p.paid_at DESC, p.id DESC";

PaymentRow payment_row(const db::Query& q) {
  return {.id = q.int64(0),
          .student_id = q.int64(1),
          .student = q.text(2),
          .class_name = q.text(3),
          .amount = q.int64(4),
          .mode = q.text(5),
          .reference = q.opt_text(6),
          .receipt_no = q.text(7),
          .paid_at = q.text(8),
          .taken_by = q.opt_text(9),
          .cancelled_at = q.opt_text(10),
          .cancel_reason = q.opt_text(11),
          .cancelled_by = q.opt_text(12)};
}

template <class... Args>
std::expected<std::vector<PaymentRow>, DbError> payments_where(db::Db& db, std::string_view condition,
                                                               const Args&... args) {
  std::string sql;
  sql.reserve(kPaymentColumns.size() + condition.size() + kNewestFirst.size());
  sql.append(kPaymentColumns).append(condition).append(kNewestFirst);
  auto q = TRY(db.query(sql, args...));
  std::vector<PaymentRow> rows;
  while (TRY(q.next()))
    rows.push_back(payment_row(q));
  return rows;
}

// The payment's year, by id and name.
struct PaymentYear {
  std::int64_t id = 0;
  std::string name;
};

std::expected<PaymentYear, DbError> payment_year(db::Db& db, std::int64_t payment_id) {
  auto q =
      TRY(db.query("SELECT y.id, y.name FROM payments p JOIN academic_years y ON y.id = p.academic_year_id "
                   "WHERE p.id = ?1",
                   payment_id));
  if (!TRY(q.next())) return std::unexpected(AppError::failed("That payment no longer exists."));
  return PaymentYear{q.int64(0), q.text(1)};
}

// The student's payments in the year not cancelled, paid before this one or at the same moment with an
// id not above it.
std::expected<std::int64_t, DbError> paid_to_date(db::Db& db, std::int64_t year_id,
                                                  const PaymentRow& payment) {
  return TRY(db.one_int("SELECT coalesce(sum(amount), 0) FROM payments "
                        "WHERE student_id = ?1 AND academic_year_id = ?2 AND cancelled_at IS NULL "
                        "AND (paid_at < ?3 OR (paid_at = ?3 AND id <= ?4))",
                        payment.student_id, year_id, payment.paid_at, payment.id))
      .value_or(0);
}

}  // namespace

std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db, PaymentsOf which, std::int64_t id) {
  return payments_where(db, which == PaymentsOf::Year ? "p.academic_year_id = ?1" : "p.id = ?1", id);
}

std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db, std::int64_t student_id,
                                                              std::int64_t year_id) {
  return payments_where(db, "p.student_id = ?1 AND p.academic_year_id = ?2", student_id, year_id);
}

std::expected<ShownYear, AppError> fee_year(db::Db& db, std::optional<std::int64_t> year_id, Date today) {
  Year current = TRY(current_year(db, today));
  if (!year_id || *year_id == current.id) return ShownYear{std::move(current), false};
  std::optional<Year> other = TRY(year_by_id(db, *year_id));
  if (!other) return std::unexpected(AppError::failed("That academic year no longer exists."));
  return ShownYear{std::move(*other), true};
}

std::expected<FeeDetail, AppError> fee_detail_of(db::Db& db, std::int64_t student_id, std::int64_t year_id,
                                                 Date today) {
  const FeeStudent student = TRY(fee_student(db, student_id));
  FeeSchedule schedule = TRY(fee_schedule(db, student, student_id, year_id, today));
  FeeRow summary = TRY(fee_summary(student, student_id, schedule, today));
  std::vector<PaymentRow> payments = TRY(list_payments(db, student_id, year_id));
  return FeeDetail{std::move(summary), std::move(schedule.batches), std::move(schedule.lines),
                   std::move(payments)};
}

std::expected<Receipt, AppError> receipt_of(db::Db& db, std::int64_t payment_id, Date today) {
  std::vector<PaymentRow> found = TRY(list_payments(db, PaymentsOf::One, payment_id));
  if (found.empty()) return std::unexpected(AppError::failed("That payment no longer exists."));
  PaymentRow payment = std::move(found.front());
  const PaymentYear year = TRY(payment_year(db, payment_id));
  FeeDetail detail = TRY(fee_detail_of(db, payment.student_id, year.id, today));
  const std::int64_t paid = TRY(paid_to_date(db, year.id, payment));
  const std::int64_t total = detail.summary.total;
  // Both figures are at least 0, so the difference can't leave the 64-bit range.
  return Receipt{.payment = std::move(payment),
                 .parent_name = std::move(detail.summary.parent_name),
                 .year = year.name,
                 .batches = std::move(detail.batches),
                 .total = total,
                 .paid_to_date = paid,
                 .balance = std::max<std::int64_t>(total - paid, 0)};
}

std::expected<Receipt, AppError> take_payment_receipt(db::Db& db, std::int64_t year_id,
                                                      const PaymentInput& input, std::int64_t staff_id,
                                                      Date today) {
  const CheckedPayment checked = TRY(check_payment(db, year_id, input, today));
  return TRY(in_transaction(db, [&](db::Db& tx) -> std::expected<Receipt, DbError> {
    const std::int64_t id = TRY(write_payment(tx, year_id, input, checked, staff_id));
    return TRY(receipt_of(tx, id, today));
  }));
}

}  // namespace quorva
