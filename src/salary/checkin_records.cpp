/*
 * Writes each check-in result as one JSON object with camelCase keys, giving Kind as its kind_text
 * form. These keys are what readers of the commands' JSON see, so renaming one changes the
 * answer's shape.
 */
#include "salary/checkin_records.hpp"

namespace quorva {

void write_json(JsonWriter& out, const PunchResult& result) {
  out.begin_object()
      .field("name", result.name)
      .field("action", result.action)
      .field("at", result.at)
      .end_object();
}

// Every field is written, each with the key set here, including hasPin and pinLocked.
void write_json(JsonWriter& out, const CheckinPerson& person) {
  out.begin_object()
      .field("kind", kind_text(person.kind))
      .field("id", person.id)
      .field("name", person.name)
      .field("role", person.role)
      .field("photo", person.photo)
      .field("hasPin", person.has_pin)
      .field("pinLocked", person.pin_locked)
      .field("checkIn", person.check_in)
      .field("checkOut", person.check_out)
      .end_object();
}

void write_json(JsonWriter& out, const CheckinMonthRow& row) {
  out.begin_object()
      .field("kind", kind_text(row.kind))
      .field("id", row.id)
      .field("name", row.name)
      .field("days", row.days)
      .field("minutes", row.minutes)
      .field("noCheckOut", row.no_check_out)
      .end_object();
}

}  // namespace quorva
