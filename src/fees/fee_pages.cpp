/*
 * Reads payments and puts together a student's fee detail and a payment's receipt. Most payment
 * lists come from one shared SELECT with the staff and student names joined in, narrowed by a
 * WHERE condition and always ordered newest first. Each row is handed on as a PaymentView that
 * borrows the row's text, and is copied into a PaymentRow only when a list must be kept. The Fees
 * page instead streams a year's payments through each_year_payment, which loads the names into
 * maps beforehand. A receipt is rebuilt from the current fee detail plus the sum paid up to that
 * payment.
 */
#include "fees/fee_pages.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/result.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// The column order is the index order that payment_view reads. The text ends in WHERE so that a
// condition can follow it. Staff are left-joined, so a missing taker or canceller gives a null
// name, while the inner join with students drops any payment whose student row is gone.
constexpr std::string_view kPaymentColumns =
    "SELECT p.id, p.student_id, s.name, s.class, p.amount, p.mode, p.reference, p.receipt_no, p.paid_at, "
    "t.name, p.cancelled_at, p.cancel_reason, c.name "
    "FROM payments p JOIN students s ON s.id = p.student_id "
    "LEFT JOIN staff t ON t.id = p.taken_by LEFT JOIN staff c ON c.id = p.cancelled_by WHERE ";
// Payments made at the same moment are ordered by id, higher ids first, so the order is always the
// same.
constexpr std::string_view kNewestFirst = " ORDER BY p.paid_at DESC, p.id DESC";

// A null column becomes nullopt instead of an empty view.
std::optional<std::string_view> opt_view(const db::Query& q, int col) {
  if (q.is_null(col)) return std::nullopt;
  return q.text_view(col);
}

// The views borrow the query's current row, so whoever takes the result must use it before the
// query moves on to the next row.
PaymentView payment_view(const db::Query& q) {
  return {.id = q.int64(0),
          .student_id = q.int64(1),
          .student = q.text_view(2),
          .class_name = q.text_view(3),
          .amount = q.int64(4),
          .mode = q.text_view(5),
          .reference = opt_view(q, 6),
          .receipt_no = q.text_view(7),
          .paid_at = q.text_view(8),
          .taken_by = opt_view(q, 9),
          .cancelled_at = opt_view(q, 10),
          .cancel_reason = opt_view(q, 11),
          .cancelled_by = opt_view(q, 12)};
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Copies every borrowed field into owned strings, so the row outlives the query it was read from.
PaymentRow payment_row(const PaymentView& v) {
  return {.id = v.id,
          .student_id = v.student_id,
          .student = std::string(v.student),
          .class_name = std::string(v.class_name),
          .amount = v.amount,
          .mode = std::string(v.mode),
          .reference = owned(v.reference),
          .receipt_no = std::string(v.receipt_no),
          .paid_at = std::string(v.paid_at),
          .taken_by = owned(v.taken_by),
          .cancelled_at = owned(v.cancelled_at),
          .cancel_reason = owned(v.cancel_reason),
          .cancelled_by = owned(v.cancelled_by)};
}

template <class... Args>
std::expected<void, DbError> each_payment_where(db::Db& db,
                                                const std::function<void(const PaymentView&)>& take,
                                                std::string_view condition, const Args&... args) {
  std::string sql;
  // Reserves exactly the length of the three pieces, so the appends never reallocate.
  sql.reserve(kPaymentColumns.size() + condition.size() + kNewestFirst.size());
  sql.append(kPaymentColumns).append(condition).append(kNewestFirst);
  auto q = TRY(db.query(sql, args...));
  // Each row is handed to take before the next step, while its borrowed text is still valid.
  while (TRY(q.next()))
    take(payment_view(q));
  return {};
}

template <class... Args>
std::expected<std::vector<PaymentRow>, DbError> payments_where(db::Db& db, std::string_view condition,
                                                               const Args&... args) {
  std::vector<PaymentRow> rows;
  TRY(each_payment_where(
      db, [&](const PaymentView& payment) { rows.push_back(payment_row(payment)); }, condition, args...));
  return rows;
}

// The payment's year, by id and name.
struct PaymentYear {
  std::int64_t id = 0;
  std::string name;
};

// The inner join with academic_years means a payment whose year row is gone is reported as missing
// too.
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
  // Example: the student paid 500 at 10:00 (id 7) and 300 at 10:00 (id 9). For payment 7 this
  // gives 500 and for payment 9 it gives 800. A cancelled payment leaves out its own amount as
  // well. The coalesce gives 0 when there are no rows.
  return TRY(db.one_int("SELECT coalesce(sum(amount), 0) FROM payments "
                        "WHERE student_id = ?1 AND academic_year_id = ?2 AND cancelled_at IS NULL "
                        "AND (paid_at < ?3 OR (paid_at = ?3 AND id <= ?4))",
                        payment.student_id, year_id, payment.paid_at, payment.id))
      .value_or(0);
}

}  // namespace

// The views borrow from p, so p must outlive the returned view.
PaymentView view_of(const PaymentRow& p) {
  return {.id = p.id,
          .student_id = p.student_id,
          .student = p.student,
          .class_name = p.class_name,
          .amount = p.amount,
          .mode = p.mode,
          .reference = p.reference,
          .receipt_no = p.receipt_no,
          .paid_at = p.paid_at,
          .taken_by = p.taken_by,
          .cancelled_at = p.cancelled_at,
          .cancel_reason = p.cancel_reason,
          .cancelled_by = p.cancelled_by};
}

// Each name lookup is a hash-map find. A payment whose student id is unknown is skipped, and an
// unknown staff id gives nullopt, matching the inner and left joins of kPaymentColumns.
std::expected<void, DbError> each_year_payment(db::Db& db, std::int64_t year_id,
                                               const std::function<void(const PaymentView&)>& take) {
  // The names come from two reads of their own instead of a look-up per payment: the year's payments
  // are thousands, the people a few thousand at most. What it gives is what the joins of
  // kPaymentColumns give (a test holds the two equal).
  std::unordered_map<std::int64_t, std::pair<std::string, std::string>> students;
  auto people = TRY(db.query("SELECT id, name, class FROM students"));
  while (TRY(people.next()))
    students.try_emplace(people.int64(0), people.text(1), people.text(2));
  std::unordered_map<std::int64_t, std::string> staff;
  auto members = TRY(db.query("SELECT id, name FROM staff"));
  while (TRY(members.next()))
    staff.try_emplace(members.int64(0), members.text(1));
  // A null column or a staff id with no row both give nullopt, the same as a left join's null.
  const auto staff_name = [&](const db::Query& q, int col) -> std::optional<std::string_view> {
    if (q.is_null(col)) return std::nullopt;
    const auto found = staff.find(q.int64(col));
    return found == staff.end() ? std::nullopt : std::optional<std::string_view>(found->second);
  };
  auto q = TRY(db.query(
      "SELECT id, student_id, amount, mode, reference, receipt_no, paid_at, taken_by, cancelled_at, "
      "cancel_reason, cancelled_by FROM payments WHERE academic_year_id = ?1 ORDER BY paid_at DESC, id DESC",
      year_id));
  while (TRY(q.next())) {
    const auto student = students.find(q.int64(1));
    if (student == students.end()) continue;  // as the join with students leaves it out
    take({.id = q.int64(0),
          .student_id = q.int64(1),
          .student = student->second.first,
          .class_name = student->second.second,
          .amount = q.int64(2),
          .mode = q.text_view(3),
          .reference = opt_view(q, 4),
          .receipt_no = q.text_view(5),
          .paid_at = q.text_view(6),
          .taken_by = staff_name(q, 7),
          .cancelled_at = opt_view(q, 8),
          .cancel_reason = opt_view(q, 9),
          .cancelled_by = staff_name(q, 10)});
  }
  return {};
}

// value_or(0) covers one_int giving no value; count(*) itself always gives a row.
std::expected<std::int64_t, DbError> count_year_payments(db::Db& db, std::int64_t year_id) {
  return TRY(db.one_int("SELECT count(*) FROM payments WHERE academic_year_id = ?1", year_id)).value_or(0);
}

// With PaymentsOf::One the id is a payment id, so the list holds at most one row.
std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db, PaymentsOf which, std::int64_t id) {
  return payments_where(db, which == PaymentsOf::Year ? "p.academic_year_id = ?1" : "p.id = ?1", id);
}

std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db, std::int64_t student_id,
                                                              std::int64_t year_id) {
  return payments_where(db, "p.student_id = ?1 AND p.academic_year_id = ?2", student_id, year_id);
}

// Example: the current year has id 4. A yearId that is absent or 4 gives year 4, writable; 3 gives
// year 3, read-only; an id with no year gives the error. Failing to find a current year fails even
// when another year was asked for.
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
  // The summary is worked out from the schedule before its batches and lines are moved into the
  // result below; swapping this order would hand empty vectors to fee_summary.
  FeeRow summary = TRY(fee_summary(student, student_id, schedule, today));
  std::vector<PaymentRow> payments = TRY(list_payments(db, student_id, year_id));
  return FeeDetail{std::move(summary), std::move(schedule.batches), std::move(schedule.lines),
                   std::move(payments)};
}

// The year is looked up separately because PaymentRow does not carry the payment's year id.
std::expected<Receipt, AppError> receipt_of(db::Db& db, std::int64_t payment_id, Date today) {
  std::vector<PaymentRow> found = TRY(list_payments(db, PaymentsOf::One, payment_id));
  if (found.empty()) return std::unexpected(AppError::failed("That payment no longer exists."));
  PaymentRow payment = std::move(found.front());
  const PaymentYear year = TRY(payment_year(db, payment_id));
  FeeDetail detail = TRY(fee_detail_of(db, payment.student_id, year.id, today));
  const std::int64_t paid = TRY(paid_to_date(db, year.id, payment));
  // The total is today's total for the whole year, but paid counts only up to this payment.
  // Example: total 12000, paid 5000 gives a balance of 7000; paid 13000 gives 0, not -1000.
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
  // The payment is checked against db before the transaction opens; only the write and the receipt
  // run inside it.
  const CheckedPayment checked = TRY(check_payment(db, year_id, input, today));
  return TRY(in_transaction(db, [&](db::Db& tx) -> std::expected<Receipt, DbError> {
    const std::int64_t id = TRY(write_payment(tx, year_id, input, checked, staff_id));
    // The receipt is read through tx, so it sees the uncommitted payment; any error here rolls the
    // write back.
    return TRY(receipt_of(tx, id, today));
  }));
}

}  // namespace quorva
