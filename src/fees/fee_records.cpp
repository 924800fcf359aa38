/*
 * Turns the fee records into JSON and reads the payment form's record from JSON. A payment's
 * fields and a student's fee row are each listed once, in a template that is fed either a
 * JsonWriter record or a text appender. This keeps the output of write_json and append_json
 * identical. Payment rows go through view_of so that they share the field list with views. The
 * Fees page writer leaves the payments array to a callback, which fills it while the caller reads
 * from the database.
 */
#include "fees/fee_records.hpp"

#include <fmt/format.h>

#include <span>

#include "calendar/year_records.hpp"
#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;

using PI = PaymentInput;
// An array input gives its values in this order. The first three entries are the required ones,
// and kRequiredPaymentFields relies on that.
const Field<PI> kPaymentInputFields[] = {
    {"studentId", into<&PI::student_id, args::integer, PI>},
    {"amount", into<&PI::amount, args::integer, PI>},
    {"mode", into<&PI::mode, args::text, PI>},
    {"reference", into<&PI::reference, args::text_or_null, PI>},
    {"date", into<&PI::date, args::text_or_null, PI>},
};
// Counts the leading entries of kPaymentInputFields that must be given: studentId, amount and
// mode.
constexpr std::size_t kRequiredPaymentFields = 3;

}  // namespace

// Every value outside the four named cases, NotDue included, falls through to "notDue".
std::string_view status_name(InstalmentStatus status) {
  switch (status) {
    case InstalmentStatus::Paid:
      return "paid";
    case InstalmentStatus::PartPaid:
      return "partPaid";
    case InstalmentStatus::Overdue:
      return "overdue";
    case InstalmentStatus::DueToday:
      return "dueToday";
    case InstalmentStatus::NotDue:
      break;
  }
  return "notDue";
}

// Every value outside the four named cases, NoFee included, falls through to "noFee".
std::string_view status_name(FeeStatus status) {
  switch (status) {
    case FeeStatus::Overdue:
      return "overdue";
    case FeeStatus::DueToday:
      return "dueToday";
    case FeeStatus::OnTrack:
      return "onTrack";
    case FeeStatus::PaidInFull:
      return "paidInFull";
    case FeeStatus::NoFee:
      break;
  }
  return "noFee";
}

namespace {

// The fields of a payment in their order, each key with its value.
template <class Record>
void write_fields(const PaymentView& payment, Record& record) {
  // Each key literal carries its own separator, an opening brace for the first field and a comma
  // for the rest, so reordering these lines means moving those characters too.
  record.number(R"({"id":)", payment.id);
  record.number(R"(,"studentId":)", payment.student_id);
  record.text(R"(,"student":)", payment.student);
  record.text(R"(,"class":)", payment.class_name);
  record.number(R"(,"amount":)", payment.amount);
  record.text(R"(,"mode":)", payment.mode);
  record.text(R"(,"reference":)", payment.reference);
  record.text(R"(,"receiptNo":)", payment.receipt_no);
  record.text(R"(,"paidAt":)", payment.paid_at);
  record.text(R"(,"takenBy":)", payment.taken_by);
  record.text(R"(,"cancelledAt":)", payment.cancelled_at);
  record.text(R"(,"cancelReason":)", payment.cancel_reason);
  record.text(R"(,"cancelledBy":)", payment.cancelled_by);
}

// The fields of a student's fee row in their order.
template <class Record>
void write_fields(const FeeRow& row, Record& record) {
  // Like the payment fields, the first key opens the object, so studentId has to stay first.
  record.number(R"({"studentId":)", row.student_id);
  record.text(R"(,"name":)", row.name);
  record.text(R"(,"class":)", row.class_name);
  record.text(R"(,"parentName":)", row.parent_name);
  record.text(R"(,"parentPhone":)", row.parent_phone);
  record.text(R"(,"msgLang":)", row.msg_lang);
  record.flag(R"(,"active":)", row.active);
  record.number(R"(,"yearlyFee":)", row.yearly_fee);
  record.number(R"(,"discount":)", row.discount);
  record.number(R"(,"opening":)", row.opening);
  record.number(R"(,"paper":)", row.paper);
  record.number(R"(,"total":)", row.total);
  record.number(R"(,"paid":)", row.paid);
  record.number(R"(,"balance":)", row.balance);
  record.number(R"(,"overdue":)", row.overdue);
  record.number(R"(,"dueNow":)", row.due_now);
  record.text(R"(,"dueSince":)", row.due_since);
  record.text(R"(,"nextDue":)", row.next_due);
  record.number(R"(,"nextAmount":)", row.next_amount);
  record.text(R"(,"status":)", status_name(row.status));
}

}  // namespace

// Writes {"code","name","fee","plan"} in that order.
void write_json(JsonWriter& out, const FeeBatch& batch) {
  out.begin_object();
  out.field("code", batch.code).field("name", batch.name).field("fee", batch.fee).field("plan", batch.plan);
  out.end_object();
}

void write_json(JsonWriter& out, const Instalment& line) {
  out.begin_object();
  out.field("due", line.due)
      .field("amount", line.amount)
      .field("paid", line.paid)
      .field("status", status_name(line.status))
      .field("note", line.note);
  out.end_object();
}

void write_json(JsonWriter& out, const FeeRow& row) {
  out.record([&](auto& record) { write_fields(row, record); });
}

void write_json(JsonWriter& out, const FeeTotals& totals) {
  out.begin_object();
  out.field("collectedYear", totals.collected_year)
      .field("collectedToday", totals.collected_today)
      .field("overdueAmount", totals.overdue_amount)
      .field("studentsBehind", totals.students_behind)
      .field("paymentsToday", totals.payments_today);
  out.end_object();
}

// Shares write_fields with write_json, so the appended text has the same keys in the same order.
void append_json(std::string& json, const PaymentView& payment) {
  append_json_record(json, [&](auto& record) { write_fields(payment, record); });
}

// Converted through view_of so that rows and views are written by one field list.
void write_json(JsonWriter& out, const PaymentRow& payment) {
  out.record([&](auto& record) { write_fields(view_of(payment), record); });
}

// Keys in order: summary, batches, instalments, payments.
void write_json(JsonWriter& out, const FeeDetail& detail) {
  out.begin_object().key("summary");
  write_json(out, detail.summary);
  write_list(out.key("batches"), detail.batches);
  write_list(out.key("instalments"), detail.instalments);
  write_list(out.key("payments"), detail.payments);
  out.end_object();
}

void write_json(JsonWriter& out, const Receipt& receipt) {
  out.begin_object().key("payment");
  write_json(out, receipt.payment);
  // parentName is optional and follows the nested payment object.
  out.field("parentName", receipt.parent_name).field("year", receipt.year);
  write_list(out.key("batches"), receipt.batches);
  out.field("total", receipt.total)
      .field("paidToDate", receipt.paid_to_date)
      .field("balance", receipt.balance);
  out.end_object();
}

void write_json(JsonWriter& out, const PaymentView& payment) {
  out.record([&](auto& record) { write_fields(payment, record); });
}

// The payments array is opened and closed here, between students and totals, so the callback
// writes only its elements.
void write_json(JsonWriter& out, const FeesPage& page,
                const std::function<void(JsonWriter&)>& write_payments) {
  out.begin_object().key("year");
  write_json(out, page.year);
  out.field("today", page.today);
  write_list(out.key("students"), page.students);
  out.key("payments").begin_array();
  write_payments(out);
  out.end_array();
  out.key("totals");
  write_json(out, page.totals);
  write_list(out.key("years"), page.years);
  out.field("readOnly", page.read_only);
  out.end_object();
}

// Example: an array of 2 values is rejected with "invalid length 2, expected struct PaymentInput
// with 5 elements". An object passes decoding first and is then checked for the three required
// keys, while reference and date may be left out.
std::expected<PaymentInput, args::Reason> decode_payment_input(const args::Json& value) {
  const std::span<const Field<PI>> fields = kPaymentInputFields;
  if (value.is_array() && value.size() < kRequiredPaymentFields)
    return std::unexpected(fmt::format("invalid length {}, expected struct PaymentInput with {} elements",
                                       value.size(), fields.size()));
  auto input = TRY(args::decode_fields<PaymentInput>(value, "PaymentInput", fields));
  if (value.is_object()) {
    // fields.first(3) takes studentId, amount and mode, in that order, so the first missing one is
    // the one named in the error.
    for (const Field<PI>& field : fields.first(kRequiredPaymentFields))
      if (!value.contains(field.key)) return std::unexpected(fmt::format("missing field `{}`", field.key));
  }
  return input;
}

}  // namespace quorva
