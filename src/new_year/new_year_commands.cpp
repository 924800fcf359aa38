// The commands that start the next academic year: new_year_plan and new_year_start.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "new_year/new_year.hpp"
#include "new_year/new_year_records.hpp"

namespace quorva::commands {
namespace {

// Both commands pass this same text to require_owner.
constexpr std::string_view kStartAction = "start a new year";

std::expected<NewYearPlan, AppError> new_year_plan(AppState& state) {
  TRY(require_owner(state, kStartAction));
  // The lock stays held until the function returns, covering the whole preview.
  auto db = state.db.lock();
  return new_year_preview(**db, today_date());
}

std::expected<Year, AppError> new_year_start(AppState& state, const NewYearInput& input) {
  TRY(require_owner(state, kStartAction));
  auto db = state.db.lock();
  return start_new_year(**db, input, today_date());
}

CallResult new_year_plan_cmd(Call& call) {
  return to_json(TRY(new_year_plan(call.state())));
}

CallResult new_year_start_cmd(Call& call) {
  // The input is decoded before the owner check in new_year_start, so a malformed input fails at
  // decoding even for a caller who is not the owner.
  auto input = TRY(call.record("input", decode_new_year_input));
  return to_json(TRY(new_year_start(call.state(), input)));
}

// Maps each command name to its handler; new_year_commands hands out this table.
const CommandRow kNewYearCommands[] = {
    {"new_year_plan", new_year_plan_cmd},
    {"new_year_start", new_year_start_cmd},
};

}  // namespace

std::span<const CommandRow> new_year_commands() {
  return kNewYearCommands;
}

}  // namespace quorva::commands
