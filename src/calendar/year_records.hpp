#pragma once
#include "base/json_out.hpp"
#include "calendar/batches.hpp"
#include "calendar/years.hpp"

// How the records of years and batches are written.
namespace quorva {

void write_json(JsonWriter& out, const Year& year);
void write_json(JsonWriter& out, const YearItem& item);
void write_json(JsonWriter& out, const BatchRow& row);

}  // namespace quorva
