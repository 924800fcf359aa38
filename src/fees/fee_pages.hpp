#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "fees/fees.hpp"
#include "fees/payments.hpp"
#include "store/db.hpp"

// What the fee screens read: the payments of a year or a student, a student's fee detail, a receipt.
namespace quorva {

// One payment as a row read from the database lends it, for the list written while it is read.
struct PaymentView {
  std::int64_t id = 0;
  std::int64_t student_id = 0;
  std::string_view student;
  std::string_view class_name;
  std::int64_t amount = 0;
  std::string_view mode;
  std::optional<std::string_view> reference;
  std::string_view receipt_no;
  std::string_view paid_at;
  std::optional<std::string_view> taken_by;
  std::optional<std::string_view> cancelled_at;
  std::optional<std::string_view> cancel_reason;
  std::optional<std::string_view> cancelled_by;
};

// One payment as listed and printed, with the names of who took and who cancelled it.
struct PaymentRow {
  std::int64_t id = 0;
  std::int64_t student_id = 0;
  std::string student;
  std::string class_name;
  std::int64_t amount = 0;
  std::string mode;
  std::optional<std::string> reference;
  std::string receipt_no;
  std::string paid_at;
  std::optional<std::string> taken_by;
  std::optional<std::string> cancelled_at;
  std::optional<std::string> cancel_reason;
  std::optional<std::string> cancelled_by;
  bool operator==(const PaymentRow&) const = default;
};

// One student's fees in a year: the row, the batches, the instalment lines and the payments.
struct FeeDetail {
  FeeRow summary;
  std::vector<FeeBatch> batches;
  std::vector<Instalment> instalments;
  std::vector<PaymentRow> payments;  // newest first, cancelled ones included
};

// A receipt for one payment, its fee figures as they stand today.
struct Receipt {
  PaymentRow payment;
  std::optional<std::string> parent_name;
  std::string year;
  std::vector<FeeBatch> batches;
  std::int64_t total = 0;
  std::int64_t paid_to_date = 0;  // payments not cancelled up to and including this one
  std::int64_t balance = 0;
};

// The year the fee pages show; any year but the current one is read-only.
struct ShownYear {
  Year year;
  bool read_only = false;
};

// A payment's fields lent by a row of its own.
PaymentView view_of(const PaymentRow& payment);

// Which payments list_payments gives.
enum class PaymentsOf { Year, One };

// The year's payments (PaymentsOf::Year) or one payment (PaymentsOf::One), newest first.
[[nodiscard]] std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db, PaymentsOf which,
                                                                            std::int64_t id);
// The year's payments, newest first, each handed over while its row is read: the Fees page lists
// thousands, written out as they come.
[[nodiscard]] std::expected<void, DbError> each_year_payment(
    db::Db& db, std::int64_t year_id, const std::function<void(const PaymentView&)>& take);
// How many payments the year holds, cancelled ones included.
[[nodiscard]] std::expected<std::int64_t, DbError> count_year_payments(db::Db& db, std::int64_t year_id);
// The student's payments in the year, newest first.
[[nodiscard]] std::expected<std::vector<PaymentRow>, DbError> list_payments(db::Db& db,
                                                                            std::int64_t student_id,
                                                                            std::int64_t year_id);
// The current year when no id (or its id) is given, else that year read-only.
[[nodiscard]] std::expected<ShownYear, AppError> fee_year(db::Db& db, std::optional<std::int64_t> year_id,
                                                          Date today);
// The student's fee detail in the year.
[[nodiscard]] std::expected<FeeDetail, AppError> fee_detail_of(db::Db& db, std::int64_t student_id,
                                                               std::int64_t year_id, Date today);
// The receipt of a payment, computed afresh.
[[nodiscard]] std::expected<Receipt, AppError> receipt_of(db::Db& db, std::int64_t payment_id, Date today);
// Takes the payment and builds its receipt in one transaction: a receipt that can't be read leaves no
// payment behind, so taking it again can't store it twice.
[[nodiscard]] std::expected<Receipt, AppError> take_payment_receipt(db::Db& db, std::int64_t year_id,
                                                                    const PaymentInput& input,
                                                                    std::int64_t staff_id, Date today);

}  // namespace quorva
