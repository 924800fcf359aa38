/*
 * Writes the dashboard's records as JSON objects with camelCase keys. Lists and optional values go
 * through the generic overloads of commands/records.hpp, so the backup becomes null when it is
 * absent.
 */
#include "dashboard/dashboard_records.hpp"

#include "attendance/attendance_records.hpp"
#include "commands/records.hpp"

namespace quorva {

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
  // lastAt is written through field with an optional.
  out.begin_object().field("hasPassword", status.has_password).field("lastAt", status.last_at);
  out.key("failing");
  write_json(out, status.failing);
  out.field("driveFound", status.drive_found).end_object();
}

// Keys are written in this fixed order; day uses the overload from attendance_records.hpp, and an
// office user's backup is written as null.
void write_json(JsonWriter& out, const Dashboard& d) {
  out.begin_object().key("day");
  write_json(out, d.day);
  out.key("absent");
  write_json(out, d.absent);
  out.key("activity");
  write_json(out, d.activity);
  out.field("collectedYear", d.collected_year)
      .field("overdueAmount", d.overdue_amount)
      .field("salaryDue", d.salary_due)
      .field("salaryUnpaid", d.salary_unpaid)
      .field("collectedToday", d.collected_today)
      .field("paymentsToday", d.payments_today)
      .field("studentsBehind", d.students_behind)
      .field("phonesWaiting", d.phones_waiting);
  out.key("pinsLocked");
  write_json(out, d.pins_locked);
  out.key("backup");
  write_json(out, d.backup);
  out.key("network");
  write_json(out, d.network);
  out.end_object();
}

}  // namespace quorva
