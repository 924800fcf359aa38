// The commands of the Attendance screen and the student's page: attendance_day, attendance_sheet,
// attendance_save, attendance_month and student_attendance.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "attendance/attendance.hpp"
#include "attendance/attendance_records.hpp"
#include "attendance/corrections.hpp"
#include "attendance/month_views.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"

namespace quorva::commands {
namespace {

// White space around the text is dropped first. Any text read_date can't parse gives the "Pick a
// date." message.
std::expected<Date, AppError> picked_date(std::string_view text) {
  const auto date = read_date(trim_white(text));
  if (!date) return std::unexpected(AppError::failed("Pick a date."));
  return *date;
}

// A missing or empty date means today. The year comes from today, not from the picked date, so a
// date in another year lists this year's batches that meet then, plus every class saved on it.
std::expected<AttendanceDay, AppError> attendance_day(AppState& state,
                                                      const std::optional<std::string>& date) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  const Date day = date && !date->empty() ? TRY(picked_date(*date)) : today;
  return day_classes(**db, year.id, day, today);
}

// The date is checked before the lock is taken, so a bad date never waits on the database.
std::expected<Sheet, AppError> attendance_sheet(AppState& state, std::int64_t batch_id,
                                                std::string_view date) {
  TRY(require_signed_in(state));
  const Date day = TRY(picked_date(date));
  auto db = state.db.lock();
  return load_sheet(**db, batch_id, day, today_date());
}

// The signed-in user's role, the current moment and today's date go to save_from_office together
// with the optional owner approval.
std::expected<Sheet, AppError> attendance_save(AppState& state, const SaveInput& input,
                                               const std::optional<OwnerApproval>& approval) {
  const OfficeUser user = TRY(require_signed_in(state));
  auto db = state.db.lock();
  return save_from_office(**db, input, approval, user.role, now_moment(), today_date());
}

// The month text is passed through as given; month_register reads it.
std::expected<MonthRegister, AppError> attendance_month(AppState& state, std::int64_t batch_id,
                                                        std::string_view month) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return month_register(**db, batch_id, month, today_date());
}

// The months are those of the year containing today, whatever the student's own dates.
std::expected<std::vector<StudentMonth>, AppError> student_attendance(AppState& state, std::int64_t id) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Year year = TRY(current_year(**db, today_date()));
  return TRY(student_months(**db, id, year));
}

CallResult attendance_day_cmd(Call& call) {
  // The date may be left out; opt_text then gives nothing and attendance_day uses today.
  auto date = TRY(call.opt_text("date"));
  return to_json(TRY(attendance_day(call.state(), date)));
}

CallResult attendance_sheet_cmd(Call& call) {
  auto batch_id = TRY(call.integer("batchId"));
  auto date = TRY(call.text("date"));
  return to_json(TRY(attendance_sheet(call.state(), batch_id, date)));
}

CallResult attendance_save_cmd(Call& call) {
  auto input = TRY(call.record("input", decode_save_input));
  // approval may be left out. When given, decode_owner_approval must accept it, or the call fails
  // before anything is saved.
  auto approval = TRY(call.opt_record("approval", decode_owner_approval));
  return to_json(TRY(attendance_save(call.state(), input, approval)));
}

CallResult attendance_month_cmd(Call& call) {
  auto batch_id = TRY(call.integer("batchId"));
  auto month = TRY(call.text("month"));
  return to_json(TRY(attendance_month(call.state(), batch_id, month)));
}

CallResult student_attendance_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  return to_json(TRY(student_attendance(call.state(), id)));
}

// The name-to-handler table of this screen, handed out by attendance_commands as a span.
const CommandRow kAttendanceCommands[] = {
    {"attendance_day", attendance_day_cmd},         {"attendance_sheet", attendance_sheet_cmd},
    {"attendance_save", attendance_save_cmd},       {"attendance_month", attendance_month_cmd},
    {"student_attendance", student_attendance_cmd},
};

}  // namespace

std::span<const CommandRow> attendance_commands() {
  return kAttendanceCommands;
}

}  // namespace quorva::commands
