#include "dashboard/dashboard_records.hpp"

#include "attendance/attendance_records.hpp"

namespace quorva {
namespace {

template <class T>
void write_list(JsonWriter& out, std::string_view key, const std::vector<T>& items) {
  out.key(key).begin_array();
  for (const T& item : items)
    write_json(out, item);
  out.end_array();
}

void write_texts(JsonWriter& out, std::string_view key, const std::vector<std::string>& texts) {
  out.key(key).begin_array();
  for (const std::string& text : texts)
    out.value(text);
  out.end_array();
}

}  // namespace

void write_json(JsonWriter& out, const ActivityItem& item) {
  out.begin_object()
      .field("at", item.at)
      .field("who", item.who)
      .field("text", item.text)
      .field("tone", item.tone)
      .end_object();
}

void write_json(JsonWriter& out, const AbsentRow& row) {
  out.begin_object()
      .field("studentId", row.student_id)
      .field("name", row.name)
      .field("class", row.class_name)
      .field("parentName", row.parent_name)
      .field("parentPhone", row.parent_phone)
      .field("msgLang", row.msg_lang)
      .field("batchId", row.batch_id)
      .field("batchCode", row.batch_code)
      .field("startTime", row.start_time)
      .end_object();
}

void write_json(JsonWriter& out, const BackupStatus& status) {
  out.begin_object().field("hasPassword", status.has_password).field("lastAt", status.last_at);
  write_texts(out, "failing", status.failing);
  out.field("driveFound", status.drive_found).end_object();
}

void write_json(JsonWriter& out, const Dashboard& d) {
  out.begin_object().key("day");
  write_json(out, d.day);
  write_list(out, "absent", d.absent);
  write_list(out, "activity", d.activity);
  out.field("collectedYear", d.collected_year)
      .field("overdueAmount", d.overdue_amount)
      .field("salaryDue", d.salary_due)
      .field("salaryUnpaid", d.salary_unpaid)
      .field("collectedToday", d.collected_today)
      .field("paymentsToday", d.payments_today)
      .field("studentsBehind", d.students_behind)
      .field("phonesWaiting", d.phones_waiting);
  write_texts(out, "pinsLocked", d.pins_locked);
  out.key("backup");
  if (d.backup)
    write_json(out, *d.backup);
  else
    out.null();
  write_list(out, "network", d.network);
  out.end_object();
}

}  // namespace quorva
