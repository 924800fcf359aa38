/*
 * Builds the month views of attendance: a batch's register for one month and a student's monthly
 * totals for a year. month_register parses the month into a key and a LIKE pattern. It then runs
 * three queries: the classes held that month in date order, the students who belong on the
 * register, and every mark of those classes. fill_marks places each mark in the student's column
 * for its class and totals the row. student_months does its counting in SQL, grouped by the month
 * prefix of the date.
 */
#include "attendance/month_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "attendance/attendance.hpp"
#include "base/result.hpp"

namespace quorva {
namespace {

using namespace std::chrono;

// The month as read: its key "YYYY-MM" and its first and last days.
struct Month {
  std::string key;
  Date first;
  Date last;
};

std::optional<Month> read_month(std::string_view text) {
  // Appending "-01" lets read_date do the checking, so "2024-3" reads as March 2024. The key is
  // taken back from date_text, which turns it into "2024-03".
  const auto first = read_date(fmt::format("{}-01", text));
  if (!first) return std::nullopt;
  // This is the month's last calendar day, so February 2024 ends on 2024-02-29.
  const Date last{first->year() / first->month() / std::chrono::last};
  return Month{.key = date_text(*first).substr(0, 7), .first = *first, .last = last};
}

// The day whose members make the register: a past month's last day, today in the current month, a
// coming month's first day.
Date reference_day(const Month& month, Date today) {
  // With today 2024-05-10, month 2024-03 gives 2024-03-31, month 2024-07 gives 2024-07-01, and
  // month 2024-05 gives today itself.
  return std::clamp(today, month.first, month.last);
}

// Keeps the session id beside the shown row so that marks can be matched to columns. The id is
// dropped when the view is built.
struct HeldClass {
  std::int64_t session_id;
  MonthClass shown;
};

std::expected<std::vector<HeldClass>, DbError> held_classes(db::Db& db, std::int64_t batch_id,
                                                            const std::string& pattern) {
  std::vector<HeldClass> classes;
  auto q =
      TRY(db.query("SELECT se.id, se.date, t.name, se.is_substitute "
                   "FROM sessions se JOIN teachers t ON t.id = se.teacher_id "
                   "WHERE se.batch_id = ?1 AND se.date LIKE ?2 ORDER BY se.date",
                   batch_id, pattern));
  // Rows arrive in date order, and that order is the column order that marks indexes into.
  while (TRY(q.next()))
    classes.push_back(
        {q.int64(0), {.date = q.text(1), .teacher_name = q.text(2), .is_substitute = q.int64(3) != 0}});
  return classes;
}

std::expected<std::vector<MonthStudent>, DbError> month_students(db::Db& db, std::int64_t batch_id,
                                                                 const std::string& reference,
                                                                 const std::string& pattern) {
  // The SQL is built once. kEnrolledOn reads the reference date as ?2, and the subquery finds
  // anyone marked in a class of the month (?3). Because both are IN tests, a student who matches
  // both appears only once.
  static const std::string sql = fmt::format(
      "SELECT s.id, s.name FROM students s WHERE s.id IN ({}) "
      "OR s.id IN (SELECT a.student_id FROM student_attendance a JOIN sessions se ON se.id = a.session_id "
      "WHERE se.batch_id = ?1 AND se.date LIKE ?3) "
      "ORDER BY s.name COLLATE NOCASE",
      kEnrolledOn);
  std::vector<MonthStudent> students;
  auto q = TRY(db.query(sql, batch_id, reference, pattern));
  while (TRY(q.next()))
    students.push_back(
        {.id = q.int64(0), .name = q.text(1), .marks = {}, .present = 0, .held = 0, .percent = {}});
  return students;
}

// Every mark of the month's classes in one query, in place of one primary-key look-up per student
// and class: the same marks, without a statement step per cell.
std::expected<void, DbError> fill_marks(db::Db& db, std::int64_t batch_id, const std::string& pattern,
                                        const std::vector<HeldClass>& classes,
                                        std::vector<MonthStudent>& students) {
  std::unordered_map<std::int64_t, std::size_t> class_at;
  for (std::size_t i = 0; i < classes.size(); ++i)
    class_at.emplace(classes[i].session_id, i);
  std::unordered_map<std::int64_t, MonthStudent*> student_by_id;
  for (MonthStudent& student : students) {
    // Every cell starts as nullopt, meaning not on that class's register. Only a stored mark turns
    // it into present or absent.
    student.marks.assign(classes.size(), std::nullopt);
    student_by_id.emplace(student.id, &student);
  }
  auto q =
      TRY(db.query("SELECT a.session_id, a.student_id, a.present FROM student_attendance a "
                   "JOIN sessions se ON se.id = a.session_id WHERE se.batch_id = ?1 AND se.date LIKE ?2",
                   batch_id, pattern));
  while (TRY(q.next())) {
    const auto held = class_at.find(q.int64(0));
    const auto student = student_by_id.find(q.int64(1));
    // A mark whose session or student isn't in the lists is skipped instead of being written out
    // of range.
    if (held != class_at.end() && student != student_by_id.end())
      student->second->marks[held->second] = q.int64(2) != 0;
  }
  for (MonthStudent& student : students) {
    // For marks {true, false, nullopt, true}, present is 2, held is 3 (the unmarked class doesn't
    // count) and percent is 67.
    student.present = std::ranges::count(student.marks, std::optional<bool>(true));
    student.held =
        std::ranges::count_if(student.marks, [](const std::optional<bool>& m) { return m.has_value(); });
    student.percent = attendance_percent(student.present, student.held);
  }
  return {};
}

}  // namespace

std::optional<std::int64_t> attendance_percent(std::int64_t present, std::int64_t held) {
  if (held == 0) return std::nullopt;
  // Adding held / 2 before dividing rounds to the nearest whole number. For 2 of 3, 201 / 3 = 67.
  // For 1 of 8, 104 / 8 = 13, so 12.5 rounds up.
  return (present * 100 + held / 2) / held;
}

std::expected<MonthRegister, AppError> month_register(db::Db& db, std::int64_t batch_id,
                                                      std::string_view month, Date today) {
  const auto read = read_month(month);
  if (!read) return std::unexpected(AppError::failed("Pick a month."));
  // The pattern is built from the parsed month only, so no text sent can widen the match.
  const std::string pattern = read->key + "-%";
  MonthRegister view;
  // The batch is read first, so an unknown batch fails before any month query runs.
  view.batch = TRY(get_batch(db, batch_id, today));
  view.month = read->key;
  const std::vector<HeldClass> classes = TRY(held_classes(db, batch_id, pattern));
  // Students are picked by membership on the clamped reference day, so a past month lists those
  // enrolled on its last day.
  view.students = TRY(month_students(db, batch_id, date_text(reference_day(*read, today)), pattern));
  TRY(fill_marks(db, batch_id, pattern, classes, view.students));
  view.classes.reserve(classes.size());
  for (const HeldClass& held : classes)
    view.classes.push_back(held.shown);
  return view;
}

std::expected<std::vector<StudentMonth>, DbError> student_months(db::Db& db, std::int64_t student_id,
                                                                 const Year& year) {
  std::vector<StudentMonth> months;
  // sum(a.present) counts the present marks, since each mark is stored as 0 or 1. BETWEEN includes
  // both ends of the year. Each group has at least one row, so held is never 0 here.
  auto q =
      TRY(db.query("SELECT substr(se.date, 1, 7) m, sum(a.present), count(*) FROM student_attendance a "
                   "JOIN sessions se ON se.id = a.session_id "
                   "WHERE a.student_id = ?1 AND se.date BETWEEN ?2 AND ?3 GROUP BY m ORDER BY m",
                   student_id, year.starts_on, year.ends_on));
  while (TRY(q.next())) {
    const std::int64_t present = q.int64(1);
    const std::int64_t held = q.int64(2);
    months.push_back({.month = q.text(0),
                      .present = present,
                      .held = held,
                      .percent = attendance_percent(present, held).value_or(0)});
  }
  return months;
}

}  // namespace quorva
