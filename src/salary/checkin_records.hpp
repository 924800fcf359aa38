#pragma once
#include "base/json_out.hpp"
#include "salary/checkins.hpp"

// How the check-in records are written as JSON, for the check-in tab.
namespace quorva {

void write_json(JsonWriter& out, const PunchResult& result);
void write_json(JsonWriter& out, const CheckinPerson& person);
void write_json(JsonWriter& out, const CheckinMonthRow& row);

}  // namespace quorva
