#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "fees/fees.hpp"
#include "store/db.hpp"

// Payments against a student's fees, their receipt numbers, and cancelling a payment entered wrongly.
namespace quorva {

// A payment as the payment form sends it.
struct PaymentInput {
  std::int64_t student_id = 0;
  std::int64_t amount = 0;
  std::string mode;                      // "cash", "upi" or "cheque"
  std::optional<std::string> reference;  // UPI reference or cheque number
  std::optional<std::string> date;       // "YYYY-MM-DD"; none or blank means today
};

// A payment that passed every check, ready to be written.
struct CheckedPayment {
  std::optional<std::string> reference;  // squashed, none when empty
  std::string paid_at;                   // "YYYY-MM-DDTHH:MM:SS"
  FeeRow row;                            // the student's fee row before the payment
};

// Checks the payment against the student's fee row and the year's dates; writes nothing.
[[nodiscard]] std::expected<CheckedPayment, AppError> check_payment(db::Db& db, std::int64_t year_id,
                                                                    const PaymentInput& input, Date today);
// Checks the payment and stores it with its receipt number and audit row; gives the new payment's id.
[[nodiscard]] std::expected<std::int64_t, AppError> take_payment(db::Db& db, std::int64_t year_id,
                                                                 const PaymentInput& input,
                                                                 std::int64_t staff_id, Date today);
// The next receipt number of the year's series; read inside the transaction that stores it.
[[nodiscard]] std::expected<std::string, DbError> next_receipt_no(db::Db& db, std::int64_t year_id);
// Inserts a checked payment and its audit row inside the caller's transaction; gives its id.
[[nodiscard]] std::expected<std::int64_t, DbError> write_payment(db::Db& db, std::int64_t year_id,
                                                                 const PaymentInput& input,
                                                                 const CheckedPayment& checked,
                                                                 std::int64_t staff_id);
// write_payment in a transaction of its own.
[[nodiscard]] std::expected<std::int64_t, DbError> tx_take_payment(db::Db& db, std::int64_t year_id,
                                                                   const PaymentInput& input,
                                                                   const CheckedPayment& checked,
                                                                   std::int64_t staff_id);

// Checks the reason and the payment's state, then marks the payment cancelled by the owner.
[[nodiscard]] std::expected<void, AppError> cancel_payment(db::Db& db, std::int64_t payment_id,
                                                           std::string_view reason, std::int64_t staff_id);
// Marks the payment cancelled with its "payment.cancel" audit row, in one transaction.
[[nodiscard]] std::expected<void, DbError> tx_cancel_payment(db::Db& db, std::string_view reason,
                                                             std::int64_t staff_id, std::int64_t payment_id,
                                                             std::string_view receipt_no,
                                                             std::string_view student_name,
                                                             std::int64_t amount);

}  // namespace quorva
