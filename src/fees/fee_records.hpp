#pragma once
#include <string_view>

#include "base/json_out.hpp"
#include "fees/fees.hpp"

// How the fee records are written as JSON, for the fee pages and the fee reminder.
namespace quorva {

// "paid", "partPaid", "overdue", "dueToday" or "notDue".
std::string_view status_name(InstalmentStatus status);
// "noFee", "paidInFull", "onTrack", "dueToday" or "overdue".
std::string_view status_name(FeeStatus status);

void write_json(JsonWriter& out, const FeeBatch& batch);
void write_json(JsonWriter& out, const Instalment& line);
void write_json(JsonWriter& out, const FeeRow& row);
void write_json(JsonWriter& out, const FeeTotals& totals);

}  // namespace quorva
