#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "attendance/attendance.hpp"
#include "attendance/saving.hpp"
#include "base/dates.hpp"
#include "calendar/batches.hpp"
#include "calendar/holidays.hpp"
#include "calendar/years.hpp"
#include "people/students.hpp"
#include "store/db.hpp"
#include "support/test_support.hpp"

namespace quorva::test {

// 10:00 on Wednesday 15 July 2026 in Kochi, the day the fixtures take as today.
inline constexpr std::time_t kTenOclock = 1784089800;

// A batch as the Batches screen would send it; Mondays and Thursdays 16:00 to 17:00 all year.
struct BatchSpec {
  std::string code = "B-10-MAT";
  std::int64_t teacher = 0;
  std::vector<std::int64_t> days = {1, 4};
  std::string start_time = "16:00";
  std::string end_time = "17:00";
  std::string start_date = "2026-06-01";
  std::string end_date = "2027-03-31";
  std::string subject = "Maths";
};

// A small centre built through the screens' own write paths (the current year 2026–27, its batches,
// students and holidays); teachers are stored directly, as their PINs cost a slow hash each.
class CentreBuilder {
 public:
  CentreBuilder(db::Db& db, Date today) : db_(db), today_(today) {
    auto year = current_year(db, today);
    EXPECT_TRUE(year) << year.error().text();
    year_ = year.value_or(Year{});
    plan_ = db.one_int("SELECT id FROM instalment_plans WHERE academic_year_id = ?1 AND name = ?2", year_.id,
                       "Full year at admission")
                ->value_or(0);
  }

  const Year& year() const { return year_; }
  Date today() const { return today_; }

  std::int64_t add_teacher(const std::string& name, bool active = true) {
    EXPECT_TRUE(
        db_.run("INSERT INTO teachers (name, pay_type, pay_rate, active) VALUES (?1, 'per_class', 300, ?2)",
                name, active));
    return db_.last_insert_rowid();
  }

  std::int64_t add_batch(const BatchSpec& spec) {
    BatchInput input{.id = std::nullopt,
                     .code = spec.code,
                     .class_name = "10",
                     .subject = spec.subject,
                     .label = std::nullopt,
                     .teacher_id = spec.teacher,
                     .days = spec.days,
                     .start_time = spec.start_time,
                     .end_time = spec.end_time,
                     .room = std::nullopt,
                     .capacity = std::nullopt,
                     .start_date = spec.start_date,
                     .end_date = spec.end_date,
                     .yearly_fee = 12000,
                     .plan_id = plan_};
    auto saved = save_batch(db_, year_.id, input, today_);
    EXPECT_TRUE(saved) << saved.error().text();
    if (!saved) return 0;
    input.id = saved->id;
    batches_[saved->id] = input;
    return saved->id;
  }

  // Saves the batch again with other days or dates, as an owner would change it.
  void change_batch(std::int64_t id, std::vector<std::int64_t> days, std::string end_date) {
    BatchInput input = batches_.at(id);
    input.days = std::move(days);
    input.end_date = std::move(end_date);
    auto saved = save_batch(db_, year_.id, input, today_);
    EXPECT_TRUE(saved) << saved.error().text();
    batches_[id] = input;
  }

  // A new student admitted (and so joining the batches) on the given day.
  std::int64_t add_student(const std::string& name, std::vector<std::int64_t> batches,
                           const std::string& admitted = "2026-06-01",
                           std::optional<std::string> parent_phone = std::nullopt) {
    StudentInput input;
    input.name = name;
    input.class_name = "10";
    input.parent_name = "Parent of " + name;
    input.parent_phone = parent_phone.value_or(std::to_string(9847000000 + ++phones_));
    input.admission_date = admitted;
    input.batch_ids = std::move(batches);
    auto saved = save_student(db_, year_.id, input, today_);
    EXPECT_TRUE(saved) << saved.error().text();
    if (!saved) return 0;
    input.id = saved->id;
    students_[saved->id] = input;
    return saved->id;
  }

  // The student leaves the batch on the day (saved from the student's form that day).
  void leave_batch(std::int64_t student, std::int64_t batch, Date on) {
    StudentInput input = students_.at(student);
    std::erase(input.batch_ids, batch);
    auto saved = save_student(db_, year_.id, input, on);
    EXPECT_TRUE(saved) << saved.error().text();
    students_[student] = input;
  }

  // The student leaves the centre on the day.
  void leave_centre(std::int64_t student, Date on) {
    auto saved = set_student_active(db_, student, false, year_.id, on);
    EXPECT_TRUE(saved) << saved.error().text();
  }

  void add_holiday(const std::string& date, const std::string& name) {
    auto saved = save_holiday(db_, year_, std::nullopt, date, name);
    EXPECT_TRUE(saved) << saved.error().text();
  }

 private:
  db::Db& db_;
  Date today_;
  Year year_;
  std::int64_t plan_ = 0;
  std::int64_t phones_ = 0;
  std::map<std::int64_t, BatchInput> batches_;
  std::map<std::int64_t, StudentInput> students_;
};

// A fresh database with today Wednesday 15 July 2026, for the module's own functions.
class AttendanceTest : public ::testing::Test {
 protected:
  static constexpr Date kToday{std::chrono::year{2026}, std::chrono::July, std::chrono::day{15}};

  std::int64_t count(const std::string& sql) {
    auto n = db_->one_int(sql);
    EXPECT_TRUE(n) << sql;
    return n ? n->value_or(-1) : -1;
  }
  std::string text(const std::string& sql) {
    auto t = db_->one_text(sql);
    return t ? t->value_or("NULL") : "error: " + t.error().text();
  }

  Sheet sheet(std::int64_t batch, Date date) {
    auto loaded = load_sheet(*db_, batch, date, kToday);
    EXPECT_TRUE(loaded) << loaded.error().text();
    return loaded.value_or(Sheet{});
  }
  std::vector<std::string> names_on(std::int64_t batch, Date date) {
    std::vector<std::string> names;
    for (const SheetStudent& student : sheet(batch, date).students)
      names.push_back(student.left ? student.name + " (left)" : student.name);
    return names;
  }
  std::expected<Sheet, AppError> save(std::int64_t batch, const std::string& date, std::int64_t teacher,
                                      std::vector<std::int64_t> absent,
                                      const std::optional<PhoneMark>& phone = std::nullopt) {
    return save_attendance(*db_, SaveInput{batch, date, teacher, std::move(absent)}, kToday, phone);
  }

  TempDir dir_;
  std::unique_ptr<db::Db> db_ = open_test_db(dir_ / "quorva.db");
  CentreBuilder centre_{*db_, kToday};
};

}  // namespace quorva::test
