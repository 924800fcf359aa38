#pragma once
#include <expected>

#include "base/json_out.hpp"
#include "calendar/plans.hpp"
#include "commands/args.hpp"

// How instalment plans are written as JSON and how the plan argument is read.
namespace quorva {

void write_json(JsonWriter& out, const Part& part);
void write_json(JsonWriter& out, const Plan& plan);

// An object ("name" and "parts" required, a key twice refused) or an array of the values in order.
std::expected<Plan, args::Reason> decode_plan(const args::Json& value);

}  // namespace quorva
