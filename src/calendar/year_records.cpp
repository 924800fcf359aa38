/*
 * Writes year and batch records as JSON objects for command results, and to_json in the command
 * layer picks the overload by record type. Each overload opens an object, writes its fields under
 * camelCase keys in a fixed order, and closes it, so these keys and this order are what the page
 * receives.
 */
#include "calendar/year_records.hpp"

namespace quorva {

void write_json(JsonWriter& out, const Year& year) {
  out.begin_object();
  out.field("id", year.id)
      .field("name", year.name)
      .field("startsOn", year.starts_on)
      .field("endsOn", year.ends_on);
  out.end_object();
}

void write_json(JsonWriter& out, const YearItem& item) {
  out.begin_object();
  out.field("id", item.id).field("name", item.name).field("current", item.current);
  out.end_object();
}

void write_json(JsonWriter& out, const BatchRow& row) {
  out.begin_object();
  out.field("id", row.id)
      .field("code", row.code)
      .field("class", row.class_name)
      .field("subject", row.subject)
      .field("label", row.label)
      .field("name", row.name)
      .field("teacherId", row.teacher_id)
      .field("teacherName", row.teacher_name);
  // days is the only array member. Each int of row.days is written in order, and an empty list
  // gives [].
  out.key("days").begin_array();
  for (int day : row.days)
    out.value(day);
  out.end_array();
  out.field("startTime", row.start_time)
      .field("endTime", row.end_time)
      .field("room", row.room)
      .field("capacity", row.capacity)
      .field("startDate", row.start_date)
      .field("endDate", row.end_date)
      .field("yearlyFee", row.yearly_fee)
      .field("planId", row.plan_id)
      .field("planName", row.plan_name)
      .field("students", row.students)
      .field("status", row.status);
  out.end_object();
}

}  // namespace quorva
