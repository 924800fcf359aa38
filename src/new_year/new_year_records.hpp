#pragma once
#include <expected>

#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "new_year/new_year.hpp"

// How the new-year preview is written as JSON and how the confirmed input is read.
namespace quorva {

void write_json(JsonWriter& out, const ClassMove& move);
void write_json(JsonWriter& out, const NewYearPlan& plan);

// An object (missing dates read as "", missing moves as none) or an array of the values in order;
// each move needs its "from".
std::expected<NewYearInput, args::Reason> decode_new_year_input(const args::Json& value);

}  // namespace quorva
