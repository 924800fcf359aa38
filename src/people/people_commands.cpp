// The teacher and office staff commands: teachers_list, teacher_save, staff_list and staff_save.
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "people/people_records.hpp"
#include "people/staff.hpp"
#include "people/teachers.hpp"

namespace quorva::commands {
namespace {

// Holds the database lock only while reading the current year and the list; pay is hidden after
// the lock is released, using the caller's role.
std::expected<std::vector<Teacher>, AppError> teachers_list(AppState& state) {
  OfficeUser user = TRY(require_signed_in(state));
  std::vector<Teacher> teachers;
  {
    auto db = state.db.lock();
    Year year = TRY(current_year(**db, today_date()));
    teachers = TRY(list_teachers(**db, year.id));
  }
  hide_teacher_pay(teachers, user.role);
  return teachers;
}

std::expected<Teacher, AppError> teacher_save(AppState& state, platform::Platform& platform,
                                              const TeacherInput& input) {
  // The owner check comes before the database is locked.
  TRY(require_owner(state, "add teachers or change their pay and PINs"));
  auto db = state.db.lock();
  // One today picks the year and also tests a leaving teacher's batches, so both use the same
  // date.
  const Date today = today_date();
  Year year = TRY(current_year(**db, today));
  return save_teacher(**db, platform, input, year.id, today);
}

std::expected<std::vector<Staff>, AppError> staff_list(AppState& state) {
  OfficeUser user = TRY(require_signed_in(state));
  std::vector<Staff> staff;
  {
    auto db = state.db.lock();
    staff = TRY(list_staff(**db));
  }
  hide_staff_pay(staff, user.role);
  return staff;
}

std::expected<Staff, AppError> staff_save(AppState& state, platform::Platform& platform,
                                          const StaffInput& input) {
  TRY(require_owner(state, "add office staff or change their pay and PINs"));
  auto db = state.db.lock();
  return save_staff(**db, platform, input);
}

CallResult teachers_list_cmd(Call& call) {
  return to_json(TRY(teachers_list(call.state())));
}

CallResult teacher_save_cmd(Call& call) {
  // The argument under teacher is decoded first, so a decode failure returns before any permission
  // check.
  auto teacher = TRY(call.record("teacher", decode_teacher_input));
  return to_json(TRY(teacher_save(call.state(), call.app().platform(), teacher)));
}

CallResult staff_list_cmd(Call& call) {
  return to_json(TRY(staff_list(call.state())));
}

CallResult staff_save_cmd(Call& call) {
  auto staff = TRY(call.record("staff", decode_staff_input));
  return to_json(TRY(staff_save(call.state(), call.app().platform(), staff)));
}

// Maps each command name to its handler; people_commands exposes this table as a span.
const CommandRow kPeopleCommands[] = {
    {"teachers_list", teachers_list_cmd},
    {"teacher_save", teacher_save_cmd},
    {"staff_list", staff_list_cmd},
    {"staff_save", staff_save_cmd},
};

}  // namespace

std::span<const CommandRow> people_commands() {
  return kPeopleCommands;
}

}  // namespace quorva::commands
