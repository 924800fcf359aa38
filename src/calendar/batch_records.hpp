#pragma once
#include <expected>

#include <string>
#include <vector>

#include "base/json_out.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "commands/args.hpp"
#include "people/people.hpp"

// The Batches screen's page record, and how the argument of batch_save is read.
namespace quorva {

// The answer of batches_page.
struct BatchesPage {
  Year year;
  std::string today;  // "YYYY-MM-DD"
  std::vector<BatchRow> batches;
  std::vector<Plan> plans;
  std::vector<Teacher> teachers;
};

void write_json(JsonWriter& out, const BatchesPage& page);

// An object whose required keys are all present (unknown keys ignored), or an array of all 15 values.
std::expected<BatchInput, args::Reason> decode_batch_input(const args::Json& value);

}  // namespace quorva
