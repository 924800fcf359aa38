/*
 * Builds the Attendance day list: which batches have a class on a date, each with its times, saved
 * class and student count. It also reads a single timetable row or saved class. day_classes and
 * teacher_day_classes differ only in the query that picks the batch ids. day_sql wraps that query,
 * as an IN subquery, into four more statements that read the listed batches' rows, timetables,
 * saved classes and member counts. read_day runs all five in order and collects their rows in maps
 * keyed by batch id; classes_of then joins them into one sorted DayClass per id and adds the
 * holiday.
 */
#include "attendance/attendance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/result.hpp"
#include "calendar/holidays.hpp"

namespace quorva {
namespace {

// Indexed by weekday_of, so index 0 is Sunday.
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

}  // namespace

// c_encoding gives 0 for Sunday through 6 for Saturday; a Monday gives 1 and indexes "Mondays".
int weekday_of(Date date) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding());
}

// For a batch coded X and a Wednesday date, this gives "X has no class on Wednesdays."
std::string no_class_on(const BatchRow& batch, Date date) {
  return fmt::format("{} has no class on {}.", batch.code,
                     kWeekdaysPlural[static_cast<std::size_t>(weekday_of(date))]);
}

// Only the first row is read. A batch with no row for that weekday gives an empty optional, not an
// error.
std::expected<std::optional<ClassTimes>, DbError> class_times(db::Db& db, std::int64_t batch_id,
                                                              int weekday) {
  auto q = TRY(db.query("SELECT start_time, end_time FROM timetable WHERE batch_id = ?1 AND weekday = ?2",
                        batch_id, weekday));
  if (!TRY(q.next())) return std::optional<ClassTimes>{};
  return ClassTimes{.start_time = q.text(0), .end_time = q.text(1)};
}

// The counts come from two subqueries, so a saved class with no marks reads 0 present and 0
// absent. The inner JOIN to teachers means a session whose teacher row is missing reads as no
// session. from_phone is true when device_id is set.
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

// The statements of a day list, each reading every listed class at once. `ids` is the query of the
// listed batch ids; all of them share its parameters (?1 year, ?2 date, ?3 weekday, ?4 teacher).
struct DaySql {
  // Every other statement embeds this text inside IN (...), so all five bind the same parameters.
  std::string ids;
  std::string batches;
  std::string timetable;
  // One row per saved class; the LEFT JOIN keeps a class with no marks, which counts 0 and 0.
  // Column 0 is the batch id, which is why read_session starts at column 1.
  std::string sessions;
  // A batch with no member rows gives no row here, so enrolled has no entry for it and classes_of
  // shows 0.
  std::string members;
};

// The strings depend only on the ids query, so each caller builds them once into a function-local
// static.
DaySql day_sql(std::string_view ids) {
  return {
      .ids = std::string(ids),
      .batches = batch_select_uncounted(fmt::format("b.id IN ({})", ids)),
      .timetable = fmt::format("SELECT batch_id, weekday, start_time, end_time FROM timetable "
                               "WHERE batch_id IN ({}) ORDER BY batch_id, weekday",
                               ids),
      // The marks counted in one walk of each class's rows.
      .sessions =
          fmt::format("SELECT se.batch_id, se.id, se.teacher_id, t.name, se.is_substitute, se.saved_at, "
                      "se.device_id IS NOT NULL, count(CASE WHEN a.present = 1 THEN 1 END), "
                      "count(CASE WHEN a.present = 0 THEN 1 END) "
                      "FROM sessions se JOIN teachers t ON t.id = se.teacher_id "
                      "LEFT JOIN student_attendance a ON a.session_id = se.id "
                      "WHERE se.date = ?2 AND se.batch_id IN ({}) GROUP BY se.id",
                      ids),
      // Both counts in one walk of each class's members: the batch's active members (as batch_select
      // counts them) and those enrolled on the date, whom the day list shows for a class not yet saved.
      .members =
          fmt::format("SELECT bs.batch_id, count(CASE WHEN bs.left_on IS NULL AND s.active = 1 THEN 1 END), "
                      "count(CASE WHEN bs.joined_on <= ?2 AND (bs.left_on IS NULL OR bs.left_on > ?2) "
                      "AND (s.active = 1 OR s.left_on > ?2) THEN 1 END) "
                      "FROM batch_students bs JOIN students s ON s.id = bs.student_id "
                      "WHERE bs.batch_id IN ({}) GROUP BY bs.batch_id",
                      ids),
  };
}

// The columns sit one place later than in session_of because column 0 holds the batch id; saved_at
// is at 5 and from_phone at 6.
SessionInfo read_session(const db::Query& q) {
  return {.id = q.int64(1),
          .teacher_id = q.int64(2),
          .teacher_name = q.text(3),
          .is_substitute = q.int64(4) != 0,
          .present = q.int64(7),
          .absent = q.int64(8),
          .saved_at = q.text(5),
          .from_phone = q.int64(6) != 0};
}

// Every listed class's batch, timetable, saved class and count, by batch id.
struct DayParts {
  std::vector<std::int64_t> ids;  // ascending
  // Filled by the batches statement; days and students are set by the later timetable and members
  // passes.
  std::unordered_map<std::int64_t, BatchRow> batches;
  std::unordered_map<std::int64_t, ClassTimes> times;
  // emplace keeps the first row read for a batch id; a later row with the same id does not replace
  // it.
  std::unordered_map<std::int64_t, SessionInfo> sessions;
  std::unordered_map<std::int64_t, std::int64_t> enrolled;
};

// The ids and batches statements must run before the timetable and members passes, which fill in
// fields of rows already in batches. A timetable or member row whose batch is missing from batches
// is still kept in times or enrolled. Each query sits in its own block, so it is finished before
// the next starts. run binds the shared parameters, so read_day needs no db of its own.
template <typename Run>
std::expected<DayParts, DbError> read_day(const DaySql& sql, int weekday, Date today, Run run) {
  DayParts day;
  {
    auto q = TRY(run(sql.ids));
    while (TRY(q.next()))
      day.ids.push_back(q.int64(0));
  }
  {
    auto q = TRY(run(sql.batches));
    while (TRY(q.next()))
      day.batches.emplace(q.int64(0), read_batch_row(q, today));
  }
  {
    auto q = TRY(run(sql.timetable));
    while (TRY(q.next())) {
      const std::int64_t id = q.int64(0);
      const auto batch = day.batches.find(id);
      // Every weekday the batch meets is appended, ascending by the ORDER BY; only the date's
      // weekday becomes its times.
      if (batch != day.batches.end()) batch->second.days.push_back(static_cast<int>(q.int64(1)));
      if (q.int64(1) == weekday)
        day.times.emplace(id, ClassTimes{.start_time = q.text(2), .end_time = q.text(3)});
    }
  }
  {
    auto q = TRY(run(sql.sessions));
    while (TRY(q.next()))
      day.sessions.emplace(q.int64(0), read_session(q));
  }
  {
    auto q = TRY(run(sql.members));
    while (TRY(q.next())) {
      const auto batch = day.batches.find(q.int64(0));
      if (batch != day.batches.end()) batch->second.students = q.int64(1);
      day.enrolled.emplace(q.int64(0), q.int64(2));
    }
  }
  return day;
}

// Copies the value out, so the result does not depend on the map; an id not in the map gives
// nullopt.
template <typename Found>
auto found_or(const Found& map, std::int64_t id) -> std::optional<typename Found::mapped_type> {
  const auto found = map.find(id);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// The day of the listed batches: each class with its times and count, sorted, and the holiday.
template <typename... Extra>
std::expected<AttendanceDay, AppError> classes_of(db::Db& db, const DaySql& sql, std::int64_t year_id,
                                                  Date date, Date today, const Extra&... extra) {
  // extra is empty for the whole-day list and holds the teacher id for a teacher, bound after
  // year, date key and weekday as ?4.
  const std::string date_key = date_text(date);
  const int weekday = weekday_of(date);
  DayParts parts = TRY(read_day(sql, weekday, today, [&](const std::string& text) {
    return db.query(text, year_id, date_key, weekday, extra...);
  }));
  AttendanceDay day{.date = date_key, .today = date_text(today), .holiday = {}, .classes = {}};
  day.classes.reserve(parts.ids.size());
  // The ids list alone decides which classes appear; the maps only supply their details.
  for (const std::int64_t id : parts.ids) {
    auto batch = parts.batches.find(id);
    // get_batch gives the error of a batch that is gone.
    if (batch == parts.batches.end()) return std::unexpected(get_batch(db, id, today).error());
    DayClass& day_class = day.classes.emplace_back();
    // Moved out, since parts is not read again.
    day_class.batch = std::move(batch->second);
    day_class.session = found_or(parts.sessions, id);
    const std::optional<ClassTimes> times = found_or(parts.times, id);
    // A class saved on a weekday its batch doesn't meet has no timetable row, so it shows the
    // batch's own start and end times.
    day_class.start_time = times ? times->start_time : day_class.batch.start_time;
    day_class.end_time = times ? times->end_time : day_class.batch.end_time;
    // A saved class counts the students marked: 18 present and 2 absent give 20, whatever the
    // enrolment is now. A class not yet saved shows those enrolled on the date, or 0.
    day_class.students = day_class.session ? day_class.session->present + day_class.session->absent
                                           : found_or(parts.enrolled, id).value_or(0);
  }
  // Times compare as strings, character by character: "09:00" comes before "14:30". Equal times
  // fall back to batch code, and stable_sort keeps the ids order when both match.
  std::ranges::stable_sort(day.classes, [](const DayClass& a, const DayClass& b) {
    if (a.start_time != b.start_time) return a.start_time < b.start_time;
    return a.batch.code < b.batch.code;
  });
  // The holiday is read last, so a failed class read returns before it is queried.
  day.holiday = TRY(holiday_on(db, date_key));
  return day;
}

}  // namespace

std::expected<AttendanceDay, AppError> day_classes(db::Db& db, std::int64_t year_id, Date date, Date today) {
  // The ids query uses only ?1 to ?3, so classes_of gets no extra value.
  static const DaySql sql = day_sql(kBatchesOfDay);
  return classes_of(db, sql, year_id, date, today);
}

std::expected<AttendanceDay, AppError> teacher_day_classes(db::Db& db, std::int64_t year_id,
                                                           std::int64_t teacher_id, Date date, Date today) {
  // The teacher id binds ?4 in every statement through the embedded ids query.
  static const DaySql sql = day_sql(kTeacherBatchesOfDay);
  return classes_of(db, sql, year_id, date, today, teacher_id);
}

}  // namespace quorva
