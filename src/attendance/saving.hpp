#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attendance/attendance.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Saving a class's attendance, from the office PC or a teacher's phone: the checks, then the class
// session, every student's mark and the audit rows in one transaction.
namespace quorva {

// The argument of attendance_save; the phone server builds one from a phone's save.
struct SaveInput {
  std::int64_t batch_id = 0;
  std::string date;
  std::int64_t teacher_id = 0;
  std::vector<std::int64_t> absent;  // everyone else on the register is present
  bool operator==(const SaveInput&) const = default;
};

// A phone's marking, already read and judged by the phone server.
struct PhoneMark {
  std::string marked_at;  // "YYYY-MM-DDTHH:MM:SS", kept as the class's saved_at
  std::int64_t device_id = 0;
};

// What one save writes, worked out once every check has passed.
struct SaveWrite {
  std::int64_t teacher_id = 0;
  std::string teacher_name;
  bool is_substitute = false;
  std::vector<std::int64_t> absent;  // the register's absent ids, ascending
  std::string saved_at;
  std::optional<std::int64_t> device_id;
  std::string actor_kind;  // "system" from the office, "teacher" from a phone
  std::optional<std::int64_t> actor_id;
  std::optional<std::string> approved_by;  // the owner who approved a late office correction
};

// Another class the teacher takes at an overlapping time that day.
struct Clash {
  std::string code;
  std::string start_time;
  std::string end_time;
};

// Checks and saves the class, then gives its register as saved. The office passes no phone mark (and
// the approving owner's name for a late correction); the phone server passes its mark. The caller
// holds the database lock.
[[nodiscard]] std::expected<Sheet, AppError> save_attendance(
    db::Db& db, const SaveInput& input, Date today, const std::optional<PhoneMark>& phone,
    const std::optional<std::string>& approved_by = std::nullopt);

// One transaction: the class session (updated in place when the register has one), a mark for every
// student on the register, "attendance.save" or "attendance.update", then "attendance.edit_approved"
// when an owner approved; the register is read back before the commit.
[[nodiscard]] std::expected<Sheet, DbError> save_attendance_tx(db::Db& db, const Sheet& sheet, Date date,
                                                               const SaveWrite& write, Date today);

// The first class, other than the batch's own, that the teacher takes on the date at a time that
// overlaps start to end (touching ends don't clash), or nothing.
[[nodiscard]] std::expected<std::optional<Clash>, DbError> timetable_clash_query(
    db::Db& db, std::int64_t teacher_id, std::int64_t batch_id, int weekday, std::string_view date,
    std::string_view start_time, std::string_view end_time);

}  // namespace quorva
