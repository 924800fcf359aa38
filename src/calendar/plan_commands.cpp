// The commands of instalment plans: plan_save and plan_delete.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

constexpr std::string_view kChangePlans = "change instalment plans";

// The plan goes into the year today falls in; whether it has an id decides between update and
// create.
std::expected<Plan, AppError> plan_save(AppState& state, const Plan& plan) {
  TRY(require_owner(state, kChangePlans));
  auto db = state.db.lock();
  const Year year = TRY(current_year(**db, today_date()));
  return save_plan(**db, year.id, plan);
}

std::expected<void, AppError> plan_delete(AppState& state, std::int64_t id) {
  TRY(require_owner(state, kChangePlans));
  auto db = state.db.lock();
  // There is no year look-up here, because delete_plan itself refuses plans of an archived year.
  return delete_plan(**db, id);
}

CallResult plan_save_cmd(Call& call) {
  // decode_plan takes the plan either as an object or as an array of its values.
  auto plan = TRY(call.record("plan", decode_plan));
  return to_json(TRY(plan_save(call.state(), plan)));
}

CallResult plan_delete_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  TRY(plan_delete(call.state(), id));
  return no_result();
}

// Maps each command name, as sent, to its handler.
const CommandRow kPlansCommands[] = {
    {"plan_save", plan_save_cmd},
    {"plan_delete", plan_delete_cmd},
};

}  // namespace

std::span<const CommandRow> plans_commands() {
  return kPlansCommands;
}

}  // namespace quorva::commands
