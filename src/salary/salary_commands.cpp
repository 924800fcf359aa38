// The commands of the Salary screen: salary_page, leave_days, leave_set, advance_add, advance_delete,
// salary_mark_paid and salary_unmark_paid.
#include "app/app_records.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "salary/advances.hpp"
#include "salary/leave.hpp"
#include "salary/paid_marks.hpp"
#include "salary/salary.hpp"
#include "salary/salary_records.hpp"

namespace quorva::commands {
namespace {

// These are the action texts passed to require_owner, shared where several commands check the same
// permission; leave_set passes its own text inline.
constexpr std::string_view kSeeSalaries = "see salaries";
constexpr std::string_view kPaySalaries = "pay salaries";
constexpr std::string_view kGiveAdvances = "give advances";

// The dates of leave_days, as a JSON array of texts.
struct LeaveDays {
  // The leave dates keep the order leave_dates returns them in, and are written as a bare array
  // rather than an object.
  std::vector<std::string> dates;
};

void write_json(JsonWriter& out, const LeaveDays& days) {
  out.begin_array();
  for (const std::string& date : days.dates)
    out.value(date);
  out.end_array();
}

// Each wrapper below runs require_owner before locking the database, so a refused call returns
// early without touching the data. Today's date is read at this layer and handed down, so the
// salary functions take it as an argument.
std::expected<SalaryPage, AppError> salary_page_for(AppState& state,
                                                    const std::optional<std::string>& month) {
  TRY(require_owner(state, kSeeSalaries));
  auto db = state.db.lock();
  return salary_page(**db, month, today_date());
}

// The strict month check is left to leave_dates. Its declaration gives no dates, rather than a
// failure, for a month not of the strict form.
std::expected<LeaveDays, AppError> leave_days(AppState& state, Kind kind, std::int64_t id,
                                              std::string_view month) {
  TRY(require_owner(state, kSeeSalaries));
  auto db = state.db.lock();
  return LeaveDays{TRY(leave_dates(**db, kind, id, month))};
}

std::expected<void, AppError> leave_set(AppState& state, Kind kind, std::int64_t id, std::string_view date,
                                        bool on) {
  TRY(require_owner(state, "record unpaid leave"));
  auto db = state.db.lock();
  // The on flag and today's date go to set_leave together with the person and the date.
  return set_leave(**db, kind, id, date, on, today_date());
}

std::expected<Advance, AppError> advance_add(AppState& state, const AdvanceInput& input) {
  TRY(require_owner(state, kGiveAdvances));
  auto db = state.db.lock();
  return add_advance(**db, input, today_date());
}

std::expected<void, AppError> advance_delete(AppState& state, std::int64_t id) {
  TRY(require_owner(state, kGiveAdvances));
  auto db = state.db.lock();
  return delete_advance(**db, id);
}

std::expected<SalaryLine, AppError> salary_mark_paid(AppState& state, Kind kind, std::int64_t id,
                                                     std::string_view month) {
  TRY(require_owner(state, kPaySalaries));
  auto db = state.db.lock();
  // Marking and unmarking both return a SalaryLine, which the command writes back as JSON along
  // with its paid field.
  return mark_paid(**db, kind, id, month, today_date());
}

std::expected<SalaryLine, AppError> salary_unmark_paid(AppState& state, Kind kind, std::int64_t id,
                                                       std::string_view month) {
  TRY(require_owner(state, kPaySalaries));
  auto db = state.db.lock();
  return unmark_paid(**db, kind, id, month);
}

// Each command reads its arguments in order and returns at the first one that fails, before any
// permission check. Here month may be absent, and salary_page then uses the current month.
CallResult salary_page_cmd(Call& call) {
  auto month = TRY(call.opt_text("month"));
  return to_json(TRY(salary_page_for(call.state(), month)));
}

CallResult leave_days_cmd(Call& call) {
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  auto month = TRY(call.text("month"));
  return to_json(TRY(leave_days(call.state(), kind, id, month)));
}

// leave_set and advance_delete answer with no result; the other commands answer with the JSON of
// what their helper returned.
CallResult leave_set_cmd(Call& call) {
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  auto date = TRY(call.text("date"));
  auto on = TRY(call.flag("on"));
  TRY(leave_set(call.state(), kind, id, date, on));
  return no_result();
}

CallResult advance_add_cmd(Call& call) {
  // The advance form arrives as one record argument, decoded by decode_advance_input.
  auto input = TRY(call.record("advance", decode_advance_input));
  return to_json(TRY(advance_add(call.state(), input)));
}

CallResult advance_delete_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  TRY(advance_delete(call.state(), id));
  return no_result();
}

CallResult salary_mark_paid_cmd(Call& call) {
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  auto month = TRY(call.text("month"));
  return to_json(TRY(salary_mark_paid(call.state(), kind, id, month)));
}

CallResult salary_unmark_paid_cmd(Call& call) {
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  auto month = TRY(call.text("month"));
  return to_json(TRY(salary_unmark_paid(call.state(), kind, id, month)));
}

// These are the names the dispatcher looks up, each mapped to its handler. salary_commands hands
// out the whole table as a span over this static array, which lives for the program's run.
const CommandRow kSalaryCommands[] = {
    {"salary_page", salary_page_cmd},
    {"leave_days", leave_days_cmd},
    {"leave_set", leave_set_cmd},
    {"advance_add", advance_add_cmd},
    {"advance_delete", advance_delete_cmd},
    {"salary_mark_paid", salary_mark_paid_cmd},
    {"salary_unmark_paid", salary_unmark_paid_cmd},
};

}  // namespace

std::span<const CommandRow> salary_commands() {
  return kSalaryCommands;
}

}  // namespace quorva::commands
