#include "fees/payments.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::array<std::string_view, 3> kModes = {"cash", "upi", "cheque"};
constexpr std::size_t kReferenceMax = 40;
constexpr std::size_t kReasonMax = 200;
constexpr std::string_view kNoRows = "Query returned no rows";

bool known_mode(std::string_view mode) {
  return std::ranges::find(kModes, mode) != kModes.end();
}

// The year's first and last day as "YYYY-MM-DD".
struct YearDates {
  std::string starts_on;
  std::string ends_on;
};

std::expected<YearDates, DbError> year_dates(db::Db& db, std::int64_t year_id) {
  auto q = TRY(db.query("SELECT starts_on, ends_on FROM academic_years WHERE id = ?1", year_id));
  if (!TRY(q.next())) return std::unexpected(DbError::sql(std::string(kNoRows)));
  return YearDates{q.text(0), q.text(1)};
}

void check_amount(FieldErrors& errors, std::int64_t amount, std::int64_t balance) {
  if (balance == 0)
    errors.add_str("amount", "Nothing is left to pay this year.");
  else if (amount < 1)
    errors.add_str("amount", "Enter the amount paid.");
  else if (amount > balance)
    errors.add("amount", fmt::format("That is more than the balance of \u20b9{}.", rupees(balance)));
}

// The day paid: today when none is given; nothing, with the problem noted, when it can't be taken.
std::optional<std::string> day_paid(FieldErrors& errors, const std::optional<std::string>& date,
                                    const std::string& today, const YearDates& year) {
  const std::string_view typed = date ? trim_white(*date) : std::string_view();
  std::string day = today;
  if (!typed.empty()) {
    const std::optional<Date> read = read_date(typed);
    if (!read) {
      errors.add_str("date", "Enter the date paid.");
      return std::nullopt;
    }
    day = date_text(*read);
  }
  if (day > today) {
    errors.add_str("date", "The date paid can't be in the future.");
    return std::nullopt;
  }
  if (day < year.starts_on || day > year.ends_on) {
    errors.add_str("date", "The date must be in this academic year.");
    return std::nullopt;
  }
  return day;
}

// A payment taken today carries the moment it was entered; one for an earlier day, that day's noon.
std::string paid_at(const std::string& day, const std::string& today) {
  if (day != today) return day + "T12:00:00";
  return day + now_stamp().substr(10);
}

// The serial after the prefix: digits only, an optional leading "+". Read in the 64 bits it is written
// in, so that a serial past 4294967295 is followed by the next one rather than by 0001 again.
std::optional<std::uint64_t> read_serial(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t serial = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return serial;
}

std::string receipt_no_of(std::string_view prefix, std::uint64_t serial) {
  return fmt::format("{}{:04}", prefix, serial);
}

// True when the latest number of a series, by length and then text, holds its highest serial: written as
// this code writes them, with no zero in front. A higher serial, however written, then takes at least as
// many characters and would have come first. A padded one can be passed by a shorter number, "R-2026-043"
// beside "R-2026-0042".
bool holds_highest_serial(std::string_view prefix, std::string_view latest, std::uint64_t serial) {
  return receipt_no_of(prefix, serial) == latest && latest[prefix.size()] != '0';
}

// A series' serial and the receipt number it was read from.
struct Serial {
  std::uint64_t value = 0;
  std::string receipt_no;
};

// The highest serial that reads among all the numbers from `prefix` up to `after`. Whatever else the
// series holds, the number written for the serial after it is free: a row holding that text would read
// higher.
std::expected<std::optional<Serial>, DbError> highest_serial(db::Db& db, const std::string& prefix,
                                                             const std::string& after) {
  auto q = TRY(
      db.query("SELECT receipt_no FROM payments WHERE receipt_no >= ?1 AND receipt_no < ?2", prefix, after));
  std::optional<Serial> highest;
  while (TRY(q.next())) {
    std::string receipt_no = q.text(0);
    const auto serial = read_serial(std::string_view(receipt_no).substr(prefix.size()));
    if (serial && (!highest || *serial > highest->value)) highest = Serial{*serial, std::move(receipt_no)};
  }
  return highest;
}

// What cancelling needs to know of a payment.
struct PaymentState {
  std::string receipt_no;
  bool cancelled = false;
  std::int64_t amount = 0;
  std::string student;
  bool archived = false;  // its year
};

std::expected<std::optional<PaymentState>, DbError> payment_state(db::Db& db, std::int64_t payment_id) {
  auto q =
      TRY(db.query("SELECT p.receipt_no, p.cancelled_at, p.amount, s.name, y.archived FROM payments p "
                   "JOIN students s ON s.id = p.student_id JOIN academic_years y ON y.id = "
                   "p.academic_year_id WHERE p.id = ?1",
                   payment_id));
  if (!TRY(q.next())) return std::optional<PaymentState>{};
  return PaymentState{.receipt_no = q.text(0),
                      .cancelled = !q.is_null(1),
                      .amount = q.int64(2),
                      .student = q.text(3),
                      .archived = q.int64(4) != 0};
}

}  // namespace

std::expected<CheckedPayment, AppError> check_payment(db::Db& db, std::int64_t year_id,
                                                      const PaymentInput& input, Date today) {
  FeeRow row = TRY(fee_row(db, input.student_id, year_id, today));
  const YearDates year = TRY(year_dates(db, year_id));
  const std::string today_text = date_text(today);
  FieldErrors errors;
  if (!known_mode(input.mode)) errors.add_str("mode", "Choose cash, UPI or cheque.");
  std::optional<std::string> reference =
      optional_text(errors, "reference", input.reference, "reference", kReferenceMax);
  if (input.mode == "cheque" && !reference) errors.add_str("reference", "Enter the cheque number.");
  check_amount(errors, input.amount, row.balance);
  const std::optional<std::string> day = day_paid(errors, input.date, today_text, year);
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return CheckedPayment{std::move(reference), paid_at(*day, today_text), std::move(row)};
}

std::expected<std::int64_t, AppError> take_payment(db::Db& db, std::int64_t year_id,
                                                   const PaymentInput& input, std::int64_t staff_id,
                                                   Date today) {
  const CheckedPayment checked = TRY(check_payment(db, year_id, input, today));
  return TRY(tx_take_payment(db, year_id, input, checked, staff_id));
}

std::expected<std::string, DbError> next_receipt_no(db::Db& db, std::int64_t year_id) {
  const auto starts_on = TRY(db.one_text("SELECT starts_on FROM academic_years WHERE id = ?1", year_id));
  if (!starts_on) return std::unexpected(DbError::sql(std::string(kNoRows)));
  const std::string prefix = "R-" + starts_on->substr(0, 4) + "-";
  // Only this code writes receipt numbers, so the series is exactly the texts from "R-2026-" up to
  // "R-2026." ('.' follows '-'); a range, unlike LIKE, is read from the unique index.
  std::string after = prefix;
  after.back() = '.';
  const auto latest =
      TRY(db.one_text("SELECT receipt_no FROM payments WHERE receipt_no >= ?1 AND receipt_no < ?2 "
                      "ORDER BY length(receipt_no) DESC, receipt_no DESC LIMIT 1",
                      prefix, after));
  if (!latest) return receipt_no_of(prefix, 1);
  // When the latest number holds the highest serial, the one after it is free. Otherwise the next number
  // follows the highest serial that reads, rather than starting again at 0001, which is most likely taken
  // and would refuse every later payment. Reading them all is then cheap: a padded latest number leaves
  // none longer than four characters, and any other comes only from a database written elsewhere or
  // edited by hand (a leading "+" or zero, too wide, not digits).
  std::optional<Serial> last;
  const auto serial = read_serial(std::string_view(*latest).substr(prefix.size()));
  if (serial && holds_highest_serial(prefix, *latest, *serial))
    last = Serial{*serial, *latest};
  else
    last = TRY(highest_serial(db, prefix, after));
  if (!last) return receipt_no_of(prefix, 1);
  if (last->value == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(
        AppError::failed(fmt::format("No receipt number can follow {}.", last->receipt_no)));
  return receipt_no_of(prefix, last->value + 1);
}

std::expected<std::int64_t, DbError> write_payment(db::Db& db, std::int64_t year_id,
                                                   const PaymentInput& input, const CheckedPayment& checked,
                                                   std::int64_t staff_id) {
  const std::string receipt_no = TRY(next_receipt_no(db, year_id));
  TRY(db.run(
      "INSERT INTO payments (student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, "
      "taken_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      input.student_id, year_id, input.amount, input.mode, checked.reference, receipt_no, checked.paid_at,
      staff_id));
  const std::int64_t id = db.last_insert_rowid();
  const nlohmann::json detail = {
      {"amount", input.amount}, {"mode", input.mode}, {"receipt", receipt_no}, {"student", checked.row.name}};
  TRY(audit_entity(db, "payment.take", "payment", id, detail_text(detail)));
  return id;
}

std::expected<std::int64_t, DbError> tx_take_payment(db::Db& db, std::int64_t year_id,
                                                     const PaymentInput& input, const CheckedPayment& checked,
                                                     std::int64_t staff_id) {
  return in_transaction(db, [&](db::Db& tx) { return write_payment(tx, year_id, input, checked, staff_id); });
}

std::expected<void, AppError> cancel_payment(db::Db& db, std::int64_t payment_id, std::string_view reason,
                                             std::int64_t staff_id) {
  FieldErrors errors;
  const std::string cleaned = required_text(errors, "reason", reason, "reason for cancelling", kReasonMax);
  if (!errors.empty()) return std::unexpected(errors.to_error());
  const std::optional<PaymentState> payment = TRY(payment_state(db, payment_id));
  if (!payment) return std::unexpected(AppError::failed("That payment no longer exists."));
  if (payment->archived)
    return std::unexpected(AppError::failed(
        fmt::format("Receipt {} belongs to an archived year, which can't be changed.", payment->receipt_no)));
  if (payment->cancelled)
    return std::unexpected(
        AppError::failed(fmt::format("Receipt {} is already cancelled.", payment->receipt_no)));
  TRY(tx_cancel_payment(db, cleaned, staff_id, payment_id, payment->receipt_no, payment->student,
                        payment->amount));
  return {};
}

std::expected<void, DbError> tx_cancel_payment(db::Db& db, std::string_view reason, std::int64_t staff_id,
                                               std::int64_t payment_id, std::string_view receipt_no,
                                               std::string_view student_name, std::int64_t amount) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run("UPDATE payments SET cancelled_at = ?1, cancel_reason = ?2, cancelled_by = ?3 WHERE id = ?4",
               now_stamp(), reason, staff_id, payment_id));
    const nlohmann::json detail = {
        {"amount", amount}, {"reason", reason}, {"receipt", receipt_no}, {"student", student_name}};
    TRY(audit_entity(tx, "payment.cancel", "payment", payment_id, detail_text(detail)));
    return {};
  });
}

}  // namespace quorva
