/*
 * Checks how batches are named, how their status follows a given day, and how get_batch and
 * list_batches build a BatchRow from the batch, timetable, teacher, plan and membership tables.
 * The pure functions are tested from case tables. The BatchReads fixture writes rows straight into
 * a fresh test database: add_batch stores a batch plus one timetable row per weekday, and
 * add_member stores a student and their membership. The get and listed_codes helpers then read
 * them back through the module under test, with today_ as the reference day.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "calendar/batches.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::day;

// The cases show that "10" and "10A" take a "Class " prefix but "Plus One" and an empty class do
// not. A missing label drops the third part, while an empty label still adds its separator.
TEST(BatchName, JoinsClassSubjectAndLabel) {
  struct Case {
    const char* class_name;
    const char* subject;
    std::optional<std::string> label;
    const char* want;
  };
  const Case cases[] = {
      {"10", "Maths", std::nullopt, "Class 10 \u00b7 Maths"},
      {"Plus One", "Physics", "Evening", "Plus One \u00b7 Physics \u00b7 Evening"},
      {"Plus One", "Physics", std::nullopt, "Plus One \u00b7 Physics"},
      {"10A", "Maths", "Weekend", "Class 10A \u00b7 Maths \u00b7 Weekend"},
      {"", "Maths", std::nullopt, " \u00b7 Maths"},
      {"10", "", "", "Class 10 \u00b7  \u00b7 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(batch_name(c.class_name, c.subject, c.label), c.want);
  }
}

// Both dates are inclusive. Status is decided only by where today falls against the start and end
// dates, which are passed as text.
TEST(BatchStatus, BothEndDaysCountAsRunning) {
  struct Case {
    const char* name;
    Date today;
    const char* want;
  };
  const Case cases[] = {
      {"day before the first", day(2026, 5, 31), "upcoming"},
      {"first day", day(2026, 6, 1), "running"},
      {"last day", day(2027, 3, 31), "running"},
      {"day after the last", day(2027, 4, 1), "ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(batch_status("2026-06-01", "2027-03-31", c.today), c.want);
  }
}

// A batch as the fixture writes it straight into the tables.
struct StoredBatch {
  std::string code;
  std::string class_name = "10";
  std::string subject = "Maths";
  std::optional<std::string> label{};
  // Weekday numbers; add_batch writes one timetable row per entry, all with start_time and
  // end_time.
  std::vector<int> days = {1, 3};
  std::string start_time = "16:00";
  std::string end_time = "17:00";
  std::optional<std::string> room{};
  std::optional<std::int64_t> capacity{};
  // Stored as an integer flag; 0 hides the batch from list_batches but not from get_batch.
  std::int64_t active = 1;
};

class BatchReads : public ::testing::Test {
 protected:
  // Teacher 4 serves every batch. Archived year 9 with its own plan 90 lets a test add a batch
  // outside the current year.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    auto year = current_year(*db_, today_);
    ASSERT_TRUE(year);
    // Kept so add_batch and listed_codes default to the year that covers today_.
    year_id_ = year->id;
    ASSERT_TRUE(
        db_->exec("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (4, 'Meera', 'per_class', 300);"
                  "INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
                  "VALUES (9, '2025\u201326', '2025-06-01', '2026-03-31', 1);"
                  "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (90, 9, 'Old plan');"));
  }

  // A year_id of 0 means the fixture's year. Dates, fee and teacher are fixed, so only the spec
  // varies between tests. Returns the new batch id.
  std::int64_t add_batch(const StoredBatch& spec, std::int64_t year_id = 0) {
    const std::int64_t year = year_id != 0 ? year_id : year_id_;
    // Each year gets its own plan: the current year uses plan 2 ("3 instalments" in the expected
    // JSON), and any other year uses 90, which only year 9 has.
    const std::int64_t plan = year == year_id_ ? 2 : 90;
    EXPECT_TRUE(db_->run(
        "INSERT INTO batches (academic_year_id, code, class, subject, label, teacher_id, room, capacity, "
        "start_date, end_date, yearly_fee, plan_id, active) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 4, ?6, ?7, '2026-06-01', '2027-03-31', 12000, ?8, ?9)",
        year, spec.code, spec.class_name, spec.subject, spec.label, spec.room, spec.capacity, plan,
        spec.active));
    // Read before the timetable inserts, which would replace the last rowid.
    const std::int64_t id = db_->last_insert_rowid();
    for (int weekday : spec.days)
      EXPECT_TRUE(
          db_->run("INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (?1, ?2, ?3, ?4)",
                   id, weekday, spec.start_time, spec.end_time));
    return id;
  }

  // A student in the batch; left_on set means they left it.
  void add_member(std::int64_t batch, bool student_active,
                  std::optional<std::string> left_on = std::nullopt) {
    // Every call adds a fresh student, so the same batch can gain several members.
    EXPECT_TRUE(
        db_->run("INSERT INTO students (name, class, admission_date, active) VALUES ('S', '10', "
                 "'2026-06-01', ?1)",
                 student_active));
    // last_insert_rowid is evaluated as an argument before this insert runs, so it is the student
    // just added.
    EXPECT_TRUE(
        db_->run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on, left_on) "
                 "VALUES (?1, ?2, 12000, '2026-06-01', ?3)",
                 batch, db_->last_insert_rowid(), left_on));
  }

  BatchRow get(std::int64_t id) {
    auto row = get_batch(*db_, id, today_);
    // The streamed error is only evaluated when the check fails. On failure a default row is
    // returned so the test can go on.
    EXPECT_TRUE(row) << row.error().text();
    return row.value_or(BatchRow{});
  }

  std::vector<std::string> listed_codes() {
    std::vector<std::string> codes;
    const auto rows = list_batches(*db_, year_id_, today_);
    EXPECT_TRUE(rows) << rows.error().text();
    for (const BatchRow& row : rows.value_or(std::vector<BatchRow>{}))
      codes.push_back(row.code);
    return codes;
  }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
  // Inside the fixed 2026-06-01 to 2027-03-31 batch dates, so batches read as "running".
  Date today_ = day(2026, 6, 15);
  std::int64_t year_id_ = 0;
};

// Days {6,0,3} come out sorted as [0,3,6]. Times take the smallest value per column: start
// min(08:00, 09:30) is 08:00 and end min(12:00, 11:00) is 11:00. Of the four members, only the two
// who are still active and have not left are counted.
TEST_F(BatchReads, GetBatchGivesTheWholeRow) {
  const std::int64_t id = add_batch({.code = "B-10-MAT",
                                     .label = "Weekend",
                                     .days = {6, 0, 3},
                                     .start_time = "09:30",
                                     .end_time = "11:00",
                                     .room = "Room 2",
                                     .capacity = 30});
  // Hand-written timetable rows may differ per day: the smallest times are shown.
  ASSERT_TRUE(db_->run("UPDATE timetable SET start_time = '08:00', end_time = '12:00' WHERE weekday = 6"));
  add_member(id, true);
  add_member(id, true);
  add_member(id, true, "2026-07-01");  // left the batch
  add_member(id, false);               // left the centre
  EXPECT_EQ(commands::to_json(get(id)),
            R"({"id":1,"code":"B-10-MAT","class":"10","subject":"Maths","label":"Weekend",)"
            R"("name":"Class 10 · Maths · Weekend","teacherId":4,"teacherName":"Meera","days":[0,3,6],)"
            R"("startTime":"08:00","endTime":"11:00","room":"Room 2","capacity":30,"startDate":"2026-06-01",)"
            R"("endDate":"2027-03-31","yearlyFee":12000,"planId":2,"planName":"3 instalments","students":2,)"
            R"("status":"running"})");
}

// With no timetable rows, days is empty and both times are empty strings. Unset label, room and
// capacity come out as JSON null.
TEST_F(BatchReads, AbsentValuesAreNullAndNoTimetableGivesEmptyTimes) {
  const std::int64_t id =
      add_batch({.code = "P1-PHY", .class_name = "Plus One", .subject = "Physics", .days = {}});
  EXPECT_EQ(commands::to_json(get(id)),
            R"({"id":1,"code":"P1-PHY","class":"Plus One","subject":"Physics","label":null,)"
            R"("name":"Plus One · Physics","teacherId":4,"teacherName":"Meera","days":[],"startTime":"",)"
            R"("endTime":"","room":null,"capacity":null,"startDate":"2026-06-01","endDate":"2027-03-31",)"
            R"("yearlyFee":12000,"planId":2,"planName":"3 instalments","students":0,"status":"running"})");
}

// get_batch ignores the year and the active flag. The plan name comes from the batch's own plan,
// here year 9's plan 90.
TEST_F(BatchReads, GetBatchFindsAnyBatchByIdAlone) {
  const std::int64_t old_year = add_batch({.code = "B-OLD"}, 9);
  const std::int64_t inactive = add_batch({.code = "B-OFF", .active = 0});
  EXPECT_EQ(get(old_year).code, "B-OLD");
  EXPECT_EQ(get(old_year).plan_name, "Old plan");
  EXPECT_EQ(get(inactive).code, "B-OFF");
  auto missing = get_batch(*db_, 404, today_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::failed("That batch no longer exists."));
}

// Inactive batches and batches of other years are dropped. Class is compared as text, so "10"
// sorts before "9", which sorts before "Plus One"; code breaks ties within a class.
TEST_F(BatchReads, ListHoldsTheYearsActiveBatchesByClassThenCode) {
  add_batch({.code = "B-9-SCI", .class_name = "9", .days = {2}});
  add_batch({.code = "P1-PHY", .class_name = "Plus One", .days = {}});
  add_batch({.code = "B-10-PHY", .days = {5, 1}, .start_time = "17:00", .end_time = "18:00"});
  add_batch({.code = "B-10-MAT", .days = {0, 6, 3}});
  add_batch({.code = "B-10-OFF", .active = 0});
  add_batch({.code = "B-10-OLD"}, 9);
  EXPECT_EQ(listed_codes(), (std::vector<std::string>{"B-10-MAT", "B-10-PHY", "B-9-SCI", "P1-PHY"}));
  // Each listed row, days included, is the row get_batch gives.
  const auto rows = list_batches(*db_, year_id_, today_).value();
  for (const BatchRow& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(commands::to_json(row), commands::to_json(get(row.id)));
  }
  // An unknown year gives an empty list, not an error.
  EXPECT_EQ(list_batches(*db_, 404, today_).value(), std::vector<BatchRow>{});
}

// The status is computed from the day passed in, not from today_: one day before the start is
// upcoming, and one day after the end is ended.
TEST_F(BatchReads, StatusFollowsTheDayGiven) {
  const std::int64_t id = add_batch({.code = "B-10-MAT"});
  EXPECT_EQ(get_batch(*db_, id, day(2026, 5, 31))->status, "upcoming");
  EXPECT_EQ(list_batches(*db_, year_id_, day(2027, 4, 1))->front().status, "ended");
}

TEST_F(BatchReads, DatabaseErrorFailsTheRead) {
  add_batch({.code = "B-10-MAT"});
  // Renaming the table makes the timetable query fail at the database level.
  ASSERT_TRUE(db_->exec("ALTER TABLE timetable RENAME TO timetable_gone"));
  auto listed = list_batches(*db_, year_id_, today_);
  ASSERT_FALSE(listed);
  // A database failure is reported as a plain failure, not as invalid input, and its message names
  // the missing table.
  EXPECT_FALSE(listed.error().is_invalid());
  EXPECT_NE(listed.error().message().find("timetable"), std::string::npos) << listed.error().message();
}

}  // namespace
}  // namespace quorva
