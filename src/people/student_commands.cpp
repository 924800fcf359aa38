// The commands of the Students screen: students_list, student_get, student_save and student_set_active.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "people/student_records.hpp"
#include "people/students.hpp"

namespace quorva::commands {
namespace {

// Each command first checks that someone is signed in, then works in the academic year that
// current_year gives for today's date.
std::expected<std::vector<StudentListRow>, AppError> students_list(AppState& state,
                                                                   const StudentQuery& query) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Year year = TRY(current_year(**db, today_date()));
  return list_students(**db, year.id, query);
}

std::expected<Student, AppError> student_get(AppState& state, std::int64_t id) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Year year = TRY(current_year(**db, today_date()));
  return get_student(**db, id, year.id);
}

std::expected<Student, AppError> student_save(AppState& state, const StudentInput& input) {
  // The signed-in user is kept only here, to decide whether the discount check applies.
  const OfficeUser user = TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  // Office users may not change a discount; owners skip this check, and save_student validates the
  // rest.
  if (user.role == AccessRole::Office) TRY(check_office_discount(**db, input));
  return save_student(**db, year.id, input, today);
}

std::expected<Student, AppError> student_set_active(AppState& state, std::int64_t id, bool active) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  return set_student_active(**db, id, active, year.id, today);
}

// The _cmd wrappers decode the call's arguments, run the command and turn its result into JSON; a
// decode or command error returns early through TRY.
CallResult students_list_cmd(Call& call) {
  auto query = TRY(call.record("query", decode_student_query));
  return to_json(TRY(students_list(call.state(), query)));
}

CallResult student_get_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  return to_json(TRY(student_get(call.state(), id)));
}

CallResult student_save_cmd(Call& call) {
  auto student = TRY(call.record("student", decode_student_input));
  return to_json(TRY(student_save(call.state(), student)));
}

CallResult student_set_active_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  auto active = TRY(call.flag("active"));
  return to_json(TRY(student_set_active(call.state(), id, active)));
}

// The names here are the strings callers use to invoke each command.
const CommandRow kStudentsCommands[] = {
    {"students_list", students_list_cmd},
    {"student_get", student_get_cmd},
    {"student_save", student_save_cmd},
    {"student_set_active", student_set_active_cmd},
};

}  // namespace

// Returns a view of a namespace-scope table, so it stays valid for the program's life.
std::span<const CommandRow> students_commands() {
  return kStudentsCommands;
}

}  // namespace quorva::commands
