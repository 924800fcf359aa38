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
const Field<PI> kPaymentInputFields[] = {
    {"studentId", into<&PI::student_id, args::integer, PI>},
    {"amount", into<&PI::amount, args::integer, PI>},
    {"mode", into<&PI::mode, args::text, PI>},
    {"reference", into<&PI::reference, args::text_or_null, PI>},
    {"date", into<&PI::date, args::text_or_null, PI>},
};
constexpr std::size_t kRequiredPaymentFields = 3;

template <class T>
void write_list(JsonWriter& out, std::string_view key, const std::vector<T>& items) {
  out.key(key).begin_array();
  for (const T& item : items)
    write_json(out, item);
  out.end_array();
}

}  // namespace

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
  out.begin_object();
  out.field("studentId", row.student_id)
      .field("name", row.name)
      .field("class", row.class_name)
      .field("parentName", row.parent_name)
      .field("parentPhone", row.parent_phone)
      .field("msgLang", row.msg_lang)
      .field("active", row.active)
      .field("yearlyFee", row.yearly_fee)
      .field("discount", row.discount)
      .field("opening", row.opening)
      .field("paper", row.paper)
      .field("total", row.total)
      .field("paid", row.paid)
      .field("balance", row.balance)
      .field("overdue", row.overdue)
      .field("dueNow", row.due_now)
      .field("dueSince", row.due_since)
      .field("nextDue", row.next_due)
      .field("nextAmount", row.next_amount)
      .field("status", status_name(row.status));
  out.end_object();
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

void write_json(JsonWriter& out, const PaymentRow& payment) {
  out.begin_object();
  out.field("id", payment.id)
      .field("studentId", payment.student_id)
      .field("student", payment.student)
      .field("class", payment.class_name)
      .field("amount", payment.amount)
      .field("mode", payment.mode)
      .field("reference", payment.reference)
      .field("receiptNo", payment.receipt_no)
      .field("paidAt", payment.paid_at)
      .field("takenBy", payment.taken_by)
      .field("cancelledAt", payment.cancelled_at)
      .field("cancelReason", payment.cancel_reason)
      .field("cancelledBy", payment.cancelled_by);
  out.end_object();
}

void write_json(JsonWriter& out, const FeeDetail& detail) {
  out.begin_object().key("summary");
  write_json(out, detail.summary);
  write_list(out, "batches", detail.batches);
  write_list(out, "instalments", detail.instalments);
  write_list(out, "payments", detail.payments);
  out.end_object();
}

void write_json(JsonWriter& out, const Receipt& receipt) {
  out.begin_object().key("payment");
  write_json(out, receipt.payment);
  out.field("parentName", receipt.parent_name).field("year", receipt.year);
  write_list(out, "batches", receipt.batches);
  out.field("total", receipt.total)
      .field("paidToDate", receipt.paid_to_date)
      .field("balance", receipt.balance);
  out.end_object();
}

void write_json(JsonWriter& out, const FeesPage& page) {
  out.begin_object().key("year");
  write_json(out, page.year);
  out.field("today", page.today);
  write_list(out, "students", page.students);
  write_list(out, "payments", page.payments);
  out.key("totals");
  write_json(out, page.totals);
  write_list(out, "years", page.years);
  out.field("readOnly", page.read_only);
  out.end_object();
}

std::expected<PaymentInput, args::Reason> decode_payment_input(const args::Json& value) {
  const std::span<const Field<PI>> fields = kPaymentInputFields;
  if (value.is_array() && value.size() < kRequiredPaymentFields)
    return std::unexpected(fmt::format("invalid length {}, expected struct PaymentInput with {} elements",
                                       value.size(), fields.size()));
  auto input = TRY(args::decode_fields<PaymentInput>(value, "PaymentInput", fields));
  if (value.is_object()) {
    for (const Field<PI>& field : fields.first(kRequiredPaymentFields))
      if (!value.contains(field.key)) return std::unexpected(fmt::format("missing field `{}`", field.key));
  }
  return input;
}

}  // namespace quorva
