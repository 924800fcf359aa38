// The command of the academic year: year_save.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

// The owner check runs before the database is touched, and the id saved is always the current
// year's.
std::expected<Year, AppError> year_save(AppState& state, std::string_view starts_on,
                                        std::string_view ends_on) {
  TRY(require_owner(state, "change the academic year"));
  auto db = state.db.lock();
  // On a table without a current year, this first creates one from today, so a save always has a
  // row to target.
  const Year year = TRY(current_year(**db, today_date()));
  return save_year(**db, year.id, starts_on, ends_on);
}

CallResult year_save_cmd(Call& call) {
  // Both dates are required strings. A missing or non-string key refuses the call before year_save
  // runs; the date content is checked in save_year.
  auto starts_on = TRY(call.text("startsOn"));
  auto ends_on = TRY(call.text("endsOn"));
  return to_json(TRY(year_save(call.state(), starts_on, ends_on)));
}

const CommandRow kYearsCommands[] = {
    {"year_save", year_save_cmd},
};

}  // namespace

std::span<const CommandRow> years_commands() {
  return kYearsCommands;
}

}  // namespace quorva::commands
