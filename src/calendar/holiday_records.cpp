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
  out.field("today", page.today).key("holidays").begin_array();
  for (const HolidayRow& row : page.holidays)
    write_json(out, row);
  out.end_array().end_object();
}

}  // namespace quorva
