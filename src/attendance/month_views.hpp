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
#include "calendar/years.hpp"
#include "store/db.hpp"

// The read-only views of attendance over months: a batch's month register and a student's months.
namespace quorva {

// A class held in the month.
struct MonthClass {
  std::string date;
  std::string teacher_name;
  bool is_substitute = false;
  bool operator==(const MonthClass&) const = default;
};

// A student's row of the month register.
struct MonthStudent {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::optional<bool>> marks;  // one per class: present, absent, or not on its register
  std::int64_t present = 0;
  std::int64_t held = 0;
  std::optional<std::int64_t> percent;  // nothing while held is 0
  bool operator==(const MonthStudent&) const = default;
};

// A batch's classes of one month and every student who belongs on that register.
struct MonthRegister {
  BatchRow batch;     // as get_batch gives it for today
  std::string month;  // "YYYY-MM"
  std::vector<MonthClass> classes;
  std::vector<MonthStudent> students;  // by name without regard to case
};

// A student's figures for one month of a year, over all their batches.
struct StudentMonth {
  std::string month;
  std::int64_t present = 0;
  std::int64_t held = 0;
  std::int64_t percent = 0;
  bool operator==(const StudentMonth&) const = default;
};

// present × 100 / held rounded to the nearest whole number, halves up; nothing when held is 0.
std::optional<std::int64_t> attendance_percent(std::int64_t present, std::int64_t held);

// The batch's month register for a month text "YYYY-MM" (a one-digit month reads); "Pick a month."
// for any other text. The students are those in the batch on the month's reference day (today, kept
// inside the month) and those marked in its classes.
[[nodiscard]] std::expected<MonthRegister, AppError> month_register(db::Db& db, std::int64_t batch_id,
                                                                    std::string_view month, Date today);
// The student's months of the year that have a mark, in month order.
[[nodiscard]] std::expected<std::vector<StudentMonth>, DbError> student_months(db::Db& db,
                                                                               std::int64_t student_id,
                                                                               const Year& year);

}  // namespace quorva
