// The register of one class on one date: load_sheet.
#include <fmt/format.h>

#include "attendance/attendance.hpp"
#include "base/dates.hpp"
#include "base/result.hpp"
#include "calendar/holidays.hpp"

namespace quorva {
namespace {

// Everyone enrolled on the date (?2) and everyone marked in the saved class (?3), with the saved mark
// and whether they are listed only for it. Built from those ids: starting from every student of the
// centre, the engine scans the enrolled list once per student, about twenty times the work.
const std::string& register_sql() {
  static const std::string sql = fmt::format(
      "SELECT s.id, s.name, s.class, s.parent_name, s.parent_phone, coalesce(a.present, 1), "
      "m.id IS NULL, s.msg_lang "
      "FROM ({0} UNION SELECT student_id FROM student_attendance WHERE session_id = ?3) r "
      "JOIN students s ON s.id = r.id "
      "LEFT JOIN student_attendance a ON a.student_id = s.id AND a.session_id = ?3 "
      "LEFT JOIN ({0}) m ON m.id = s.id "
      "ORDER BY s.name COLLATE NOCASE",
      kEnrolledOn);
  return sql;
}

// The first reason the class can't be saved, with the timetable row found on the way.
struct Check {
  std::optional<std::string> problem;
  std::optional<ClassTimes> times;
};

std::expected<Check, AppError> check_register(db::Db& db, const BatchRow& batch, Date date,
                                              const std::string& date_key, Date today) {
  if (date > today) return Check{"You can't take attendance for a day that hasn't come yet.", {}};
  if (date_key < batch.start_date || date_key > batch.end_date)
    return Check{fmt::format("{} runs from {} to {}.", batch.code, show_date(batch.start_date),
                             show_date(batch.end_date)),
                 {}};
  if (auto holiday = TRY(holiday_on(db, date_key)))
    return Check{fmt::format("{} is a holiday ({}). No classes are held.", show_date(date_key), *holiday),
                 {}};
  auto times = TRY(class_times(db, batch.id, weekday_of(date)));
  if (!times) return Check{no_class_on(batch, date), {}};
  return Check{std::nullopt, std::move(times)};
}

std::expected<std::vector<SheetStudent>, DbError> register_students(db::Db& db, std::int64_t batch_id,
                                                                    const std::string& date_key,
                                                                    std::optional<std::int64_t> session_id) {
  std::vector<SheetStudent> students;
  auto q = TRY(db.query(register_sql(), batch_id, date_key, session_id));
  while (TRY(q.next()))
    students.push_back({.id = q.int64(0),
                        .name = q.text(1),
                        .class_name = q.text(2),
                        .parent_name = q.opt_text(3),
                        .parent_phone = q.opt_text(4),
                        .present = q.int64(5) != 0,
                        .left = q.int64(6) != 0,
                        .msg_lang = q.opt_text(7)});
  return students;
}

// The active teachers, and whoever is to be shown as "Taken by" even when no longer active.
std::expected<std::vector<TeacherOption>, DbError> teacher_options(db::Db& db, std::int64_t shown) {
  std::vector<TeacherOption> teachers;
  auto q = TRY(db.query(
      "SELECT id, name FROM teachers WHERE active = 1 OR id = ?1 ORDER BY name COLLATE NOCASE", shown));
  while (TRY(q.next()))
    teachers.push_back({.id = q.int64(0), .name = q.text(1)});
  return teachers;
}

}  // namespace

std::expected<Sheet, AppError> load_register(db::Db& db, BatchRow batch, Date date, Date today) {
  Sheet sheet;
  sheet.date = date_text(date);
  sheet.batch = std::move(batch);
  sheet.session = TRY(session_of(db, sheet.batch.id, sheet.date));
  Check check = TRY(check_register(db, sheet.batch, date, sheet.date, today));
  sheet.problem = std::move(check.problem);
  sheet.start_time = check.times ? check.times->start_time : sheet.batch.start_time;
  sheet.end_time = check.times ? check.times->end_time : sheet.batch.end_time;
  const std::optional<std::int64_t> session_id =
      sheet.session ? std::optional<std::int64_t>(sheet.session->id) : std::nullopt;
  sheet.students = TRY(register_students(db, sheet.batch.id, sheet.date, session_id));
  return sheet;
}

std::expected<Sheet, AppError> load_sheet(db::Db& db, std::int64_t batch_id, Date date, Date today) {
  Sheet sheet = TRY(load_register(db, TRY(get_batch(db, batch_id, today)), date, today));
  sheet.teachers =
      TRY(teacher_options(db, sheet.session ? sheet.session->teacher_id : sheet.batch.teacher_id));
  return sheet;
}

}  // namespace quorva
