#include "attendance/attendance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/result.hpp"
#include "calendar/holidays.hpp"

namespace quorva {
namespace {

constexpr std::array<std::string_view, 7> kWeekdaysPlural = {"Sundays",   "Mondays", "Tuesdays", "Wednesdays",
                                                             "Thursdays", "Fridays", "Saturdays"};

// The year's batches that meet on the weekday within their dates, and any batch with a class saved on
// the date whatever its year, state, dates or timetable: a class once saved always stays listed.
constexpr std::string_view kBatchesOfDay =
    "SELECT b.id FROM batches b JOIN timetable tt ON tt.batch_id = b.id AND tt.weekday = ?3 "
    "WHERE b.academic_year_id = ?1 AND b.active = 1 AND b.start_date <= ?2 AND b.end_date >= ?2 "
    "UNION SELECT batch_id FROM sessions WHERE date = ?2";

// The same classes, only those whose batch the teacher (?4) teaches or whose saved class they took.
constexpr std::string_view kTeacherBatchesOfDay =
    "SELECT b.id FROM batches b JOIN timetable tt ON tt.batch_id = b.id AND tt.weekday = ?3 "
    "WHERE b.academic_year_id = ?1 AND b.active = 1 AND b.start_date <= ?2 AND b.end_date >= ?2 "
    "AND b.teacher_id = ?4 "
    "UNION SELECT se.batch_id FROM sessions se JOIN batches b ON b.id = se.batch_id "
    "WHERE se.date = ?2 AND (se.teacher_id = ?4 OR b.teacher_id = ?4)";

std::expected<std::int64_t, DbError> enrolled_count(db::Db& db, std::int64_t batch_id,
                                                    std::string_view date) {
  static const std::string sql = fmt::format("SELECT count(*) FROM ({})", kEnrolledOn);
  return TRY(db.one_int(sql, batch_id, date)).value_or(0);
}

std::expected<DayClass, AppError> day_class(db::Db& db, std::int64_t batch_id, std::string_view date,
                                            int weekday, Date today) {
  DayClass day_class;
  day_class.batch = TRY(get_batch(db, batch_id, today));
  day_class.session = TRY(session_of(db, batch_id, date));
  const auto times = TRY(class_times(db, batch_id, weekday));
  day_class.start_time = times ? times->start_time : day_class.batch.start_time;
  day_class.end_time = times ? times->end_time : day_class.batch.end_time;
  day_class.students = day_class.session ? day_class.session->present + day_class.session->absent
                                         : TRY(enrolled_count(db, batch_id, date));
  return day_class;
}

}  // namespace

int weekday_of(Date date) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding());
}

std::string no_class_on(const BatchRow& batch, Date date) {
  return fmt::format("{} has no class on {}.", batch.code,
                     kWeekdaysPlural[static_cast<std::size_t>(weekday_of(date))]);
}

std::expected<std::optional<ClassTimes>, DbError> class_times(db::Db& db, std::int64_t batch_id,
                                                              int weekday) {
  auto q = TRY(db.query("SELECT start_time, end_time FROM timetable WHERE batch_id = ?1 AND weekday = ?2",
                        batch_id, weekday));
  if (!TRY(q.next())) return std::optional<ClassTimes>{};
  return ClassTimes{.start_time = q.text(0), .end_time = q.text(1)};
}

std::expected<std::optional<SessionInfo>, DbError> session_of(db::Db& db, std::int64_t batch_id,
                                                              std::string_view date) {
  auto q = TRY(db.query(
      "SELECT se.id, se.teacher_id, t.name, se.is_substitute, se.saved_at, se.device_id IS NOT NULL, "
      "(SELECT count(*) FROM student_attendance a WHERE a.session_id = se.id AND a.present = 1), "
      "(SELECT count(*) FROM student_attendance a WHERE a.session_id = se.id AND a.present = 0) "
      "FROM sessions se JOIN teachers t ON t.id = se.teacher_id WHERE se.batch_id = ?1 AND se.date = ?2",
      batch_id, date));
  if (!TRY(q.next())) return std::optional<SessionInfo>{};
  return SessionInfo{.id = q.int64(0),
                     .teacher_id = q.int64(1),
                     .teacher_name = q.text(2),
                     .is_substitute = q.int64(3) != 0,
                     .present = q.int64(6),
                     .absent = q.int64(7),
                     .saved_at = q.text(4),
                     .from_phone = q.int64(5) != 0};
}

namespace {

// The day of the listed batches: each class with its times and count, sorted, and the holiday.
std::expected<AttendanceDay, AppError> classes_of(db::Db& db, const std::vector<std::int64_t>& batch_ids,
                                                  Date date, Date today) {
  const std::string date_key = date_text(date);
  const int weekday = weekday_of(date);
  AttendanceDay day{.date = date_key, .today = date_text(today), .holiday = {}, .classes = {}};
  day.classes.reserve(batch_ids.size());
  for (const std::int64_t id : batch_ids)
    day.classes.push_back(TRY(day_class(db, id, date_key, weekday, today)));
  std::ranges::stable_sort(day.classes, [](const DayClass& a, const DayClass& b) {
    if (a.start_time != b.start_time) return a.start_time < b.start_time;
    return a.batch.code < b.batch.code;
  });
  day.holiday = TRY(holiday_on(db, date_key));
  return day;
}

template <typename... Extra>
std::expected<std::vector<std::int64_t>, DbError> batch_ids_of(db::Db& db, std::string_view sql,
                                                               std::int64_t year_id, Date date,
                                                               const Extra&... extra) {
  std::vector<std::int64_t> ids;
  auto q = TRY(db.query(sql, year_id, date_text(date), weekday_of(date), extra...));
  while (TRY(q.next()))
    ids.push_back(q.int64(0));
  return ids;
}

}  // namespace

std::expected<AttendanceDay, AppError> day_classes(db::Db& db, std::int64_t year_id, Date date, Date today) {
  return classes_of(db, TRY(batch_ids_of(db, kBatchesOfDay, year_id, date)), date, today);
}

std::expected<AttendanceDay, AppError> teacher_day_classes(db::Db& db, std::int64_t year_id,
                                                           std::int64_t teacher_id, Date date, Date today) {
  return classes_of(db, TRY(batch_ids_of(db, kTeacherBatchesOfDay, year_id, date, teacher_id)), date, today);
}

}  // namespace quorva
