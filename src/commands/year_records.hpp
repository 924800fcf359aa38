#pragma once
#include "batches.hpp"
#include "json_out.hpp"
#include "years.hpp"

// How the records of years and batches are written.
namespace quorva {

void write_json(JsonWriter& out, const Year& year);
void write_json(JsonWriter& out, const YearItem& item);
void write_json(JsonWriter& out, const BatchRow& row);

}  // namespace quorva
