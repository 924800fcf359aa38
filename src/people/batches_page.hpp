#pragma once
#include <string>
#include <vector>

#include "base/json_out.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "people/teachers.hpp"

// The Batches screen's page. It lives here, above calendar/, because it lists the teachers a batch may
// be given.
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

}  // namespace quorva
