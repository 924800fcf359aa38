// The commands of the Holidays tab: holidays_list, holiday_save and holiday_delete.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/holiday_records.hpp"
#include "calendar/holidays.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

// The action that both changing commands name to require_owner; listing needs only a signed-in
// user.
constexpr std::string_view kChangeHolidays = "change holidays";

std::expected<HolidaysPage, AppError> holidays_list(AppState& state) {
  TRY(require_signed_in(state));
  // The database lock is held for the rest of the call, across the year look-up and the list.
  auto db = state.db.lock();
  const Date today = today_date();
  // The year is the one today falls in, so the page shows the current year's holidays.
  Year year = TRY(current_year(**db, today));
  auto holidays = TRY(list_holidays(**db, year));
  return HolidaysPage{.year = std::move(year), .today = date_text(today), .holidays = std::move(holidays)};
}

std::expected<HolidayRow, AppError> holiday_save(AppState& state, const std::optional<std::string>& original,
                                                 std::string_view date, std::string_view name) {
  TRY(require_owner(state, kChangeHolidays));
  auto db = state.db.lock();
  // Saves are checked against the year today falls in; an original date names the holiday being
  // replaced.
  const Year year = TRY(current_year(**db, today_date()));
  return save_holiday(**db, year, original, date, name);
}

std::expected<void, AppError> holiday_delete(AppState& state, std::string_view date) {
  TRY(require_owner(state, kChangeHolidays));
  auto db = state.db.lock();
  // Deletes by date alone, with no year check, so a holiday of any year can be removed.
  TRY(tx_delete_holiday(**db, date));
  return {};
}

CallResult holidays_list_cmd(Call& call) {
  return to_json(TRY(holidays_list(call.state())));
}

CallResult holiday_save_cmd(Call& call) {
  // An absent "original" makes the save a new holiday.
  auto original = TRY(call.opt_text("original"));
  auto date = TRY(call.text("date"));
  auto name = TRY(call.text("name"));
  return to_json(TRY(holiday_save(call.state(), original, date, name)));
}

CallResult holiday_delete_cmd(Call& call) {
  auto date = TRY(call.text("date"));
  TRY(holiday_delete(call.state(), date));
  return no_result();
}

// Maps each command name, as the caller sends it, to its handler.
const CommandRow kHolidaysCommands[] = {
    {"holidays_list", holidays_list_cmd},
    {"holiday_save", holiday_save_cmd},
    {"holiday_delete", holiday_delete_cmd},
};

}  // namespace

std::span<const CommandRow> holidays_commands() {
  return kHolidaysCommands;
}

}  // namespace quorva::commands
