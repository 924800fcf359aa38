#pragma once
#include "base/json_out.hpp"
#include "calendar/holidays.hpp"

// How holidays and the Holidays tab's page are written as JSON.
namespace quorva {

void write_json(JsonWriter& out, const HolidayRow& row);
void write_json(JsonWriter& out, const HolidaysPage& page);

}  // namespace quorva
