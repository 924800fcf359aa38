// attendance: class sessions and each student's presence, the day list, the register, saving with its
// late-correction rule, and the month views.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "calendar/batches.hpp"
#include "store/db.hpp"

// Which classes meet on a date, and the register of one class on one date.
namespace quorva {

// The students on a batch's register on a date (?1 the batch id, ?2 the date text): from the day
// they joined the batch up to the day they left it, and, once they left the centre, only before
// that day. The day list, the register and the month register all use it as a subquery.
inline constexpr std::string_view kEnrolledOn =
    "SELECT s.id FROM batch_students bs JOIN students s ON s.id = bs.student_id "
    "WHERE bs.batch_id = ?1 AND bs.joined_on <= ?2 AND (bs.left_on IS NULL OR bs.left_on > ?2) "
    "AND (s.active = 1 OR s.left_on > ?2)";

// A saved class: who took it, its counts, and when and from where it was last saved.
struct SessionInfo {
  std::int64_t id = 0;
  std::int64_t teacher_id = 0;
  std::string teacher_name;
  bool is_substitute = false;
  std::int64_t present = 0;
  std::int64_t absent = 0;
  std::string saved_at;
  bool from_phone = false;
  bool operator==(const SessionInfo&) const = default;
};

// One class of a day.
struct DayClass {
  BatchRow batch;  // as get_batch gives it for today
  std::string start_time;
  std::string end_time;
  std::int64_t students = 0;  // marked on the saved class, else enrolled on the date
  std::optional<SessionInfo> session;
};

// The classes of a date, by start time and then batch code.
struct AttendanceDay {
  std::string date;
  std::string today;
  std::optional<std::string> holiday;
  std::vector<DayClass> classes;
};

// One student on a register.
struct SheetStudent {
  std::int64_t id = 0;
  std::string name;
  std::string class_name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  bool present = true;  // the saved mark; true without one
  bool left = false;    // listed only for a saved mark, not enrolled on the date
  std::optional<std::string> msg_lang;
  bool operator==(const SheetStudent&) const = default;
};

// A choice for "Taken by".
struct TeacherOption {
  std::int64_t id = 0;
  std::string name;
  bool operator==(const TeacherOption&) const = default;
};

// The register of one class on one date.
struct Sheet {
  BatchRow batch;  // as get_batch gives it for today
  std::string date;
  std::string start_time;  // the timetable row of the weekday; the batch's own times under a problem
  std::string end_time;
  std::optional<std::string> problem;  // why the class can't be saved
  std::optional<SessionInfo> session;
  std::vector<SheetStudent> students;  // by name without regard to case
  std::vector<TeacherOption> teachers;
};

// A class's times on a weekday, as its timetable row gives them.
struct ClassTimes {
  std::string start_time;
  std::string end_time;
};

// The weekday of the date, 0 = Sunday.
int weekday_of(Date date);
// "{code} has no class on {weekday}s."
std::string no_class_on(const BatchRow& batch, Date date);
// The batch's timetable row for the weekday, or nothing.
[[nodiscard]] std::expected<std::optional<ClassTimes>, DbError> class_times(db::Db& db, std::int64_t batch_id,
                                                                            int weekday);
// The saved class of the batch on the date text, or nothing.
[[nodiscard]] std::expected<std::optional<SessionInfo>, DbError> session_of(db::Db& db, std::int64_t batch_id,
                                                                            std::string_view date);
// The classes of the date: the year's batches meeting that weekday, and every batch saved that day.
[[nodiscard]] std::expected<AttendanceDay, AppError> day_classes(db::Db& db, std::int64_t year_id, Date date,
                                                                 Date today);
// The classes of the date that the teacher teaches or took: those of day_classes whose batch is the
// teacher's or whose saved class the teacher took, in the same order.
[[nodiscard]] std::expected<AttendanceDay, AppError> teacher_day_classes(db::Db& db, std::int64_t year_id,
                                                                         std::int64_t teacher_id, Date date,
                                                                         Date today);
// The sheet without its "Taken by" choices, for a batch already read as get_batch gives it for today.
[[nodiscard]] std::expected<Sheet, AppError> load_register(db::Db& db, BatchRow batch, Date date, Date today);
// The register of the batch on the date, with the first reason it can't be saved, if any.
[[nodiscard]] std::expected<Sheet, AppError> load_sheet(db::Db& db, std::int64_t batch_id, Date date,
                                                        Date today);

}  // namespace quorva
