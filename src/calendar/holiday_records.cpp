/*
 * Writes a holiday row and the Holidays page as JSON objects, the page nesting the year through
 * its own write_json and the holidays as a list.
 */
#include "calendar/holiday_records.hpp"

#include "calendar/year_records.hpp"

namespace quorva {

void write_json(JsonWriter& out, const HolidayRow& row) {
  out.begin_object()
      .field("date", row.date)
      .field("name", row.name)
      .field("sessions", row.sessions)
      .end_object();
}

void write_json(JsonWriter& out, const HolidaysPage& page) {
  out.begin_object().key("year");
  write_json(out, page.year);
  out.field("today", page.today);
  write_list(out.key("holidays"), page.holidays).end_object();
}

}  // namespace quorva
