#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "store/db.hpp"

// Students: their records, the batches they join in the current academic year, the list and search.
namespace quorva {

// The argument of student_save and one row of the student import; absent keys take these defaults.
struct StudentInput {
  std::optional<std::int64_t> id;
  std::string name;
  std::string class_name;
  std::optional<std::string> address;
  std::optional<std::string> blood_group;
  std::optional<std::string> mobile;
  std::string parent_name;
  std::string parent_phone;
  std::string admission_date;
  std::int64_t discount = 0;
  std::optional<std::string> msg_lang;
  std::vector<std::int64_t> batch_ids;
};

// One batch_students row of a student in the current year; left_on is empty while the student is in it.
struct Membership {
  std::int64_t batch_id = 0;
  std::optional<std::string> left_on;
  std::int64_t fee = 0;
};

// A checked StudentInput, cleaned, as write_student stores it.
struct ValidStudent {
  std::string name;
  std::string class_name;
  std::optional<std::string> address;
  std::optional<std::string> blood_group;
  std::optional<std::string> mobile;
  std::string parent_name;
  std::string parent_phone;
  std::string admission_date;
  std::optional<std::string> msg_lang;
  std::vector<std::int64_t> batch_ids;  // ascending, each once
  std::vector<Membership> memberships;  // by batch id; empty for a new student
};

// One membership of a Student.
struct StudentBatch {
  std::int64_t id = 0;
  std::string code;
  std::string name;
  std::int64_t fee = 0;
  std::string joined_on;
  std::optional<std::string> left_on;
  bool operator==(const StudentBatch&) const = default;
};

// One student as the interface receives it.
struct Student {
  std::int64_t id = 0;
  std::string name;
  std::string class_name;
  std::optional<std::string> address;
  std::optional<std::string> blood_group;
  std::optional<std::string> mobile;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::string admission_date;
  std::int64_t discount = 0;
  std::optional<std::string> msg_lang;
  bool active = true;
  std::optional<std::string> left_on;
  std::vector<StudentBatch> batches;  // current first, then those left, each by code
  std::int64_t yearly_fee = 0;
  bool operator==(const Student&) const = default;
};

// One row of the student list.
struct StudentListRow {
  std::int64_t id = 0;
  std::string name;
  std::string class_name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::vector<std::string> batch_codes;
  bool active = true;
  bool operator==(const StudentListRow&) const = default;
};

// The filters of the student list.
struct StudentQuery {
  std::optional<std::string> text = std::nullopt;
  std::optional<std::string> class_name = std::nullopt;
  std::optional<std::int64_t> batch_id = std::nullopt;
  bool include_inactive = false;
};

// The problem an office user gets for a discount other than the stored one.
inline constexpr std::string_view kOwnerOnlyDiscount = "Only the owner can give or change a discount.";

// Checks every field and the batch, yearly-total and duplicate rules; writes nothing.
[[nodiscard]] std::expected<ValidStudent, AppError> validate_student(db::Db& db, std::int64_t year_id,
                                                                     const StudentInput& input, Date today);
// Writes the student, its memberships and the audit row inside the caller's transaction; gives the id.
[[nodiscard]] std::expected<std::int64_t, DbError> write_student(db::Db& db, const StudentInput& input,
                                                                 const ValidStudent& valid, Date today);
// Validates, writes in one transaction and answers the student as saved.
[[nodiscard]] std::expected<Student, AppError> save_student(db::Db& db, std::int64_t year_id,
                                                            const StudentInput& input, Date today);
// An office user may only send back the stored discount (0 for a new student).
[[nodiscard]] std::expected<void, AppError> check_office_discount(db::Db& db, const StudentInput& input);

// The students matching the query, at the centre first, each group by name.
[[nodiscard]] std::expected<std::vector<StudentListRow>, AppError> list_students(db::Db& db,
                                                                                 std::int64_t year_id,
                                                                                 const StudentQuery& query);
// One student with the memberships of the year; "That student no longer exists." when there is none.
[[nodiscard]] std::expected<Student, AppError> get_student(db::Db& db, std::int64_t id, std::int64_t year_id);
// Marks the student as left (today) or back, with its audit row; gives the student read back.
[[nodiscard]] std::expected<Student, AppError> set_student_active(db::Db& db, std::int64_t id, bool active,
                                                                  std::int64_t year_id, Date today);

}  // namespace quorva
