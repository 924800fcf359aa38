// teachers: the centre's teachers, their subjects, pay and the batches they take.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/roles.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// The argument of teacher_save and a row of the teacher import.
struct TeacherInput {
  std::optional<std::int64_t> id;
  std::string name;
  std::string phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<std::string> photo;
  std::optional<std::string> joined_on;
  std::vector<std::string> subjects;
  std::string pay_type;
  std::int64_t pay_rate = 0;
  std::optional<std::string> pin;
  std::optional<bool> active;
  bool operator==(const TeacherInput&) const = default;
};

// A TeacherInput that passed every rule, cleaned; pay type and rate stay in the input.
struct ValidTeacher {
  std::string name;
  std::string phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<db::Blob> photo;
  std::vector<std::string> subjects;
  std::optional<std::string> pin_hash;
  std::optional<std::string> joined_on;  // YYYY-MM-DD
  bool active = true;
};

// A teacher as the interface receives it.
struct Teacher {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<std::string> photo;  // data URL
  std::optional<std::string> joined_on;
  std::vector<std::string> subjects;
  std::string pay_type;
  std::int64_t pay_rate = 0;
  bool has_pin = false;
  bool pin_locked = false;
  bool active = true;
  std::vector<std::string> batches;  // codes of the year's active batches
  bool operator==(const Teacher&) const = default;
};

// Every problem of the input at once, or the cleaned teacher; writes nothing.
[[nodiscard]] std::expected<ValidTeacher, AppError> validate_teacher(db::Db& db, platform::Platform& platform,
                                                                     const TeacherInput& input, Date today,
                                                                     bool pin_required);
// Writes the teacher, the subjects and the audit row inside the caller's transaction; gives the id.
[[nodiscard]] std::expected<std::int64_t, DbError> write_teacher(db::Db& db, const TeacherInput& input,
                                                                 const ValidTeacher& valid);
// Checks and saves in one transaction; gives the teacher as saved, batches of the year included.
[[nodiscard]] std::expected<Teacher, AppError> save_teacher(db::Db& db, platform::Platform& platform,
                                                            const TeacherInput& input, std::int64_t year_id,
                                                            Date today);
// Every teacher, active first, then by name; pay as stored.
[[nodiscard]] std::expected<std::vector<Teacher>, AppError> list_teachers(db::Db& db, std::int64_t year_id);
// Sets every pay rate to 0 unless the user is an owner.
void hide_teacher_pay(std::vector<Teacher>& teachers, AccessRole role);

}  // namespace quorva
