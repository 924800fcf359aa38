#pragma once
#include <expected>

#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "salary/advances.hpp"
#include "salary/salary.hpp"

// How the salary records are written as JSON, and the advance form read from its argument.
namespace quorva {

void write_json(JsonWriter& out, const PaidInfo& paid);
void write_json(JsonWriter& out, const SalaryLine& line);
void write_json(JsonWriter& out, const Advance& advance);
void write_json(JsonWriter& out, const SalaryPage& page);

std::expected<AdvanceInput, args::Reason> decode_advance_input(const args::Json& value);

}  // namespace quorva
