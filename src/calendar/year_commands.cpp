// The commands of the academic year: year_save, and new_year_plan and new_year_start for the next one.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/new_year.hpp"
#include "calendar/new_year_records.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

std::expected<Year, AppError> year_save(AppState& state, std::string_view starts_on,
                                        std::string_view ends_on) {
  TRY(require_owner(state, "change the academic year"));
  auto db = state.db.lock();
  const Year year = TRY(current_year(**db, today_date()));
  return save_year(**db, year.id, starts_on, ends_on);
}

constexpr std::string_view kStartAction = "start a new year";

std::expected<NewYearPlan, AppError> new_year_plan(AppState& state) {
  TRY(require_owner(state, kStartAction));
  auto db = state.db.lock();
  return new_year_preview(**db, today_date());
}

std::expected<Year, AppError> new_year_start(AppState& state, const NewYearInput& input) {
  TRY(require_owner(state, kStartAction));
  auto db = state.db.lock();
  return start_new_year(**db, input, today_date());
}

CallResult year_save_cmd(Call& call) {
  auto starts_on = TRY(call.text("startsOn"));
  auto ends_on = TRY(call.text("endsOn"));
  return to_json(TRY(year_save(call.state(), starts_on, ends_on)));
}

CallResult new_year_plan_cmd(Call& call) {
  return to_json(TRY(new_year_plan(call.state())));
}

CallResult new_year_start_cmd(Call& call) {
  auto input = TRY(call.record("input", decode_new_year_input));
  return to_json(TRY(new_year_start(call.state(), input)));
}

const CommandRow kRows[] = {
    {"year_save", year_save_cmd},
    {"new_year_plan", new_year_plan_cmd},
    {"new_year_start", new_year_start_cmd},
};

}  // namespace

std::span<const CommandRow> years_commands() {
  return kRows;
}

}  // namespace quorva::commands
