// The commands of fees and payments: fee_setup.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/plans.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

// The current year with its plans, for the year and instalments tab.
struct FeeSetup {
  Year year;
  std::vector<Plan> plans;
  std::string today;
};

void write_json(JsonWriter& out, const FeeSetup& setup) {
  out.begin_object().key("year");
  quorva::write_json(out, setup.year);
  out.key("plans").begin_array();
  for (const Plan& plan : setup.plans)
    quorva::write_json(out, plan);
  out.end_array().field("today", setup.today).end_object();
}

std::expected<FeeSetup, AppError> fee_setup(AppState& state) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  Year year = TRY(current_year(**db, today));
  std::vector<Plan> plans = TRY(list_plans(**db, year.id));
  return FeeSetup{std::move(year), std::move(plans), date_text(today)};
}

CallResult fee_setup_cmd(Call& call) {
  return to_json(TRY(fee_setup(call.state())));
}

const CommandRow kRows[] = {
    {"fee_setup", fee_setup_cmd},
};

}  // namespace

std::span<const CommandRow> fees_commands() {
  return kRows;
}

}  // namespace quorva::commands
