#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The generated large centre as plain data, worked out without the database: who works there, which
// batches meet when and who teaches them, which students sit in which batches in each year, who left
// and when, and the holidays. The writer puts it into a database; the fees (fee_shape.hpp) and the
// classes held (attendance_shape.hpp) are worked out from the same shape, so that everything they add
// agrees with what is already there.
namespace quorva::bench {

inline constexpr int kTeachers = 60;
inline constexpr int kStaff = 60;
inline constexpr int kBatchesPerYear = 150;
inline constexpr int kStudents = 3000;      // at the centre now
inline constexpr int kGoneStudents = 1000;  // gone in earlier years, after them in the list
inline constexpr int kYears = 3;            // two archived years, then the current one
inline constexpr int kCurrentYear = kYears - 1;
inline constexpr std::size_t kPlansPerYear = 3;  // the default plans every new year gets

// The one PIN of every teacher and staff member.
inline constexpr std::string_view kPin = "4826";

struct TeacherShape {
  std::string name;
  std::string phone;
  std::optional<std::string> email;
  std::string joined_on;
  std::vector<std::string> subjects;
  std::string pay_type;
  std::int64_t pay_rate = 0;
};

struct StaffShape {
  std::string name;
  std::string job_title;
  std::string access_role;  // "owner" or "office"
  std::string phone;
  std::string joined_on;
  std::int64_t monthly_salary = 0;
};

// One batch of the layout that every year repeats, as the start of a new year copies the batches.
struct BatchShape {
  std::string code;
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  int teacher = 0;                 // index into CentreShape::teachers
  std::vector<std::int64_t> days;  // weekdays, 0 = Sunday
  std::string start_time;
  std::string end_time;
  std::string room;
  std::optional<std::int64_t> capacity;
  std::int64_t yearly_fee = 0;
  int plan = 0;  // index into the year's kPlansPerYear default plans, in the order they are made
};

struct StudentShape {
  std::string name;
  std::string parent_name;
  std::string parent_phone;
  std::optional<std::string> mobile;
  std::optional<std::string> address;
  std::optional<std::string> blood_group;
  std::optional<std::string> msg_lang;
  std::int64_t discount = 0;
  std::string admission_date;
  int first_year = 0;                            // index of the year of admission
  std::optional<std::string> left_on;            // the day they left the centre; nothing while they are here
  std::array<std::string, kYears> class_in;      // "" in the years they were not taught
  std::array<std::vector<int>, kYears> batches;  // indexes into CentreShape::batches, per year
  std::array<std::vector<int>, kYears> other_section;  // the same subjects in the next section
};

struct HolidayShape {
  std::string date;
  std::string name;
};

struct YearShape {
  int start_year = 0;
  std::string name;       // 2026–27
  std::string first_day;  // 1 June, as the first year is made
  std::string last_day;   // 31 March of the next calendar year
  std::vector<HolidayShape> holidays;
};

struct CentreShape {
  std::array<YearShape, kYears> years;  // oldest first
  std::vector<TeacherShape> teachers;
  std::vector<StaffShape> staff;       // the first is the owner who stays signed in
  std::vector<BatchShape> batches;     // the layout of each year
  std::vector<StudentShape> students;  // the kStudents at the centre now, then the kGoneStudents
};

// The day a student joined their batches of a year: the day of admission in its first year, else the
// year's first day (as the office saved them then).
inline const std::string& joined_on(const StudentShape& student, const YearShape& year) {
  return std::max(student.admission_date, year.first_day);
}

// The staff who take payments and enter attendance at the front desk: indexes into CentreShape::staff.
std::vector<int> front_desk(const CentreShape& shape);

// The centre whose current year starts on 1 June of the given year.
CentreShape make_centre_shape(int current_start_year);

}  // namespace quorva::bench
