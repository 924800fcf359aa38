#include "fees/fee_records.hpp"

namespace quorva {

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

}  // namespace quorva
