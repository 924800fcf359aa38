// The commands of the check-in tab: checkin_punch, checkin_people and checkin_month.
#include "app/app_records.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "salary/checkin_records.hpp"
#include "salary/checkins.hpp"

namespace quorva::commands {
namespace {

// Each command checks the session first and then holds the database lock until the call returns.
std::expected<PunchResult, AppError> checkin_punch(AppState& state, Kind kind, std::int64_t id,
                                                   std::string_view pin) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  // The punch time is read while the lock is held, so concurrent punches are stored in the order
  // they took the lock.
  return punch(**db, kind, id, pin, now_seconds());
}

std::expected<std::vector<CheckinPerson>, AppError> checkin_people_for(AppState& state) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return checkin_people(**db, today_date());
}

std::expected<std::vector<CheckinMonthRow>, AppError> checkin_month_for(AppState& state,
                                                                        std::string_view month) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return checkin_month(**db, month, today_date());
}

// Arguments are read in order; the first missing or malformed one ends the call with its error
// before any database work.
CallResult checkin_punch_cmd(Call& call) {
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  auto pin = TRY(call.text("pin"));
  return to_json(TRY(checkin_punch(call.state(), kind, id, pin)));
}

CallResult checkin_people_cmd(Call& call) {
  return to_json(TRY(checkin_people_for(call.state())));
}

CallResult checkin_month_cmd(Call& call) {
  auto month = TRY(call.text("month"));
  return to_json(TRY(checkin_month_for(call.state(), month)));
}

// The names callers use to reach these commands; checkin_commands hands out this table as it
// stands.
const CommandRow kCheckinCommands[] = {
    {"checkin_punch", checkin_punch_cmd},
    {"checkin_people", checkin_people_cmd},
    {"checkin_month", checkin_month_cmd},
};

}  // namespace

std::span<const CommandRow> checkin_commands() {
  return kCheckinCommands;
}

}  // namespace quorva::commands
