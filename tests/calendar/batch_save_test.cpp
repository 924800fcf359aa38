/*
 * Tests batch saving and deleting: validation problems collected per field, how accepted input is
 * stored, batch numbers unique within a year, capacity against current members, a teacher's
 * timetable clashes, audit rows, and refusals for batches that are gone or belong to an archived
 * year. The `BatchSave` fixture opens a fresh database in a temporary folder, reads the year
 * current on `today_`, and adds two teachers plus an archived year 9 that has its own plan. Its
 * helpers wrap `save_batch` and the raw queries the checks need. `BatchCommands` then runs the
 * same commands through the dispatcher and compares exact JSON answers, including what an office
 * user is not shown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

// A current year 2026–27 (plans 1 to 3), teachers Meera (active) and Ravi (left), and an archived
// year 9 with its own plan 90.
class BatchSave : public ::testing::Test {
 protected:
  // The database from `open_test_db` must already hold a year that is current on 15 June 2026;
  // otherwise `value()` throws and every test in the suite fails here.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    year_id_ = current_year(*db_, today_).value().id;
    // Teacher 5 is stored with active 0 for the "teacher who left" case. Year 9 is archived, and
    // its plan 90 serves both the "plan of another year" refusal and the saves made into year 9.
    ASSERT_TRUE(db_->exec(
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (4, 'Meera', 'per_class', 300);"
        "INSERT INTO teachers (id, name, pay_type, pay_rate, active) VALUES (5, 'Ravi', 'monthly', 9000, 0);"
        "INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
        "VALUES (9, '2025\u201326', '2025-06-01', '2026-03-31', 1);"
        "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (90, 9, 'Old plan');"));
  }

  // Every case starts from this input, which passes each check, and changes only what it tests, so
  // each expected problem stands alone. Days 1 and 3 are Monday and Wednesday, as the clash
  // messages below show. Plan 1 has a part due on 5 Feb 2027, which the due-date case relies on.
  static BatchInput valid() {
    return BatchInput{.id = std::nullopt,
                      .code = "B-10-MAT",
                      .class_name = "10",
                      .subject = "Maths",
                      .label = std::nullopt,
                      .teacher_id = 4,
                      .days = {1, 3},
                      .start_time = "16:00",
                      .end_time = "17:00",
                      .room = std::nullopt,
                      .capacity = std::nullopt,
                      .start_date = "2026-06-01",
                      .end_date = "2027-03-31",
                      .yearly_fee = 12000,
                      .plan_id = 1};
  }

  // A year of 0 means the current year, so a test that passes a year explicitly must use a
  // non-zero id such as 9.
  std::expected<BatchRow, AppError> save(const BatchInput& input, std::int64_t year = 0) {
    return save_batch(*db_, year != 0 ? year : year_id_, input, today_);
  }
  // On failure this records a non-fatal failure and returns 0. The streamed error text is
  // evaluated only when the expectation fails, so `row.error()` is never read from a successful
  // result.
  std::int64_t saved(const BatchInput& input, std::int64_t year = 0) {
    auto row = save(input, year);
    EXPECT_TRUE(row) << row.error().text();
    return row ? row->id : 0;
  }
  // Each call adds a new student named 'S' and enrols them in the batch. Passing false for
  // `student_active` models someone who left the centre; a `left_on` date models someone who left
  // only this batch.
  void add_member(std::int64_t batch, bool student_active,
                  std::optional<std::string> left_on = std::nullopt) {
    ASSERT_TRUE(db_->run(
        "INSERT INTO students (name, class, admission_date, active) VALUES ('S', '10', '2026-06-01', ?1)",
        student_active));
    // This insert must follow the student insert directly, because it reads `last_insert_rowid` to
    // find the new student.
    ASSERT_TRUE(
        db_->run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on, left_on) "
                 "VALUES (?1, ?2, 12000, '2026-06-01', ?3)",
                 batch, db_->last_insert_rowid(), left_on));
  }
  // Each entry is "action detail", in insertion order because rows are sorted by id. A NULL detail
  // becomes the text NULL, so it can be compared as a string.
  std::vector<std::string> audit_rows() {
    std::vector<std::string> rows;
    auto q = db_->query(
                    "SELECT action, coalesce(detail, 'NULL') FROM audit_log WHERE action LIKE 'batch.%' "
                    "ORDER BY id")
                 .value();
    // `value()` throws if a step of the query fails; the loop ends once `next` reports no more
    // rows.
    while (q.next().value())
      rows.push_back(q.text(0) + " " + q.text(1));
    return rows;
  }
  // Gives -1 when the query yields no value, so a missing row can never pass for a count of 0.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql).value().value_or(-1); }

  // `dir_` is declared before `db_`, so members are destroyed in reverse order: the database
  // closes before its temporary folder is removed.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
  // All the dates in the cases are chosen relative to this day, 15 June 2026, which lies inside
  // the current year.
  Date today_ = test::day(2026, 6, 15);
  std::int64_t year_id_ = 0;
};

TEST_F(BatchSave, InputProblemsAreCollectedByField) {
  struct Case {
    const char* name;
    std::function<void(BatchInput&)> change;
    std::vector<Problem> want;
  };
  const std::string code_chars = "Use letters, numbers and dashes only, e.g. B-10-MAT.";
  const std::string capacity = "Enter the most students this batch can take (1 to 500), or leave it blank.";
  // Problems are keyed by the form's field names (`startTime`, `teacherId`) and listed in the
  // form's field order. A blank code gets only the "Enter" message, not the character message as
  // well. A 21-character code is refused, while the 20-character case in the next test is
  // accepted.
  const Case cases[] = {
      {"underscore in the code", [](BatchInput& b) { b.code = "B_10"; }, {{"code", code_chars}}},
      {"dot in the code", [](BatchInput& b) { b.code = "B.10"; }, {{"code", code_chars}}},
      {"empty code gets only the empty message",
       [](BatchInput& b) { b.code = "  "; },
       {{"code", "Enter the batch no."}}},
      {"21 characters",
       [](BatchInput& b) { b.code = std::string(21, 'B'); },
       {{"code", "Keep the batch no. under 20 characters."}}},
      {"class and subject missing",
       [](BatchInput& b) {
         b.class_name = "";
         b.subject = " ";
       },
       {{"class", "Enter the class."}, {"subject", "Enter the subject."}}},
      {"long label and room",
       [](BatchInput& b) {
         b.label = std::string(31, 'x');
         b.room = std::string(31, 'y');
       },
       {{"label", "Keep the extra name under 30 characters."},
        {"room", "Keep the room under 30 characters."}}},
      {"no days", [](BatchInput& b) { b.days = {}; }, {{"days", "Pick the days this batch meets."}}},
      {"day 7",
       [](BatchInput& b) {
         // Both 7 and -1 are refused, while days 1, 3, 5 and 6 are accepted elsewhere in these
         // tests.
         b.days = {1, 7};
       },
       {{"days", "Pick the days this batch meets."}}},
      {"day -1", [](BatchInput& b) { b.days = {-1}; }, {{"days", "Pick the days this batch meets."}}},
      {"end equal to start",
       [](BatchInput& b) { b.end_time = "16:00"; },
       {{"endTime", "The class must end after it starts."}}},
      {"times that do not read",
       [](BatchInput& b) {
         // A 12-hour time and 24:00 are both unreadable, so each side gets an "Enter" message
         // rather than an end-before-start message.
         b.start_time = "4:00 PM";
         b.end_time = "24:00";
       },
       {{"startTime", "Enter the start time."}, {"endTime", "Enter the end time."}}},
      {"seconds and a bad minute",
       [](BatchInput& b) {
         b.start_time = "16:00:00";
         b.end_time = "17:60";
       },
       {{"startTime", "Enter the start time."}, {"endTime", "Enter the end time."}}},
      {"dates that do not read",
       [](BatchInput& b) {
         // 30 February is refused, so dates are checked as real calendar days and not only by
         // their shape.
         b.start_date = "2026-02-30";
         b.end_date = "";
       },
       {{"startDate", "Enter the batch start date."}, {"endDate", "Enter the batch end date."}}},
      {"end on the first day",
       [](BatchInput& b) { b.end_date = "2026-06-01"; },
       {{"endDate", "The batch must end after it starts."}}},
      {"fee 0",
       [](BatchInput& b) { b.yearly_fee = 0; },
       {{"yearlyFee", "Enter the yearly fee (\u20b91 to \u20b910,00,000)."}}},
      {"fee above ten lakh",
       [](BatchInput& b) { b.yearly_fee = 1'000'001; },
       {{"yearlyFee", "Enter the yearly fee (\u20b91 to \u20b910,00,000)."}}},
      {"capacity 0", [](BatchInput& b) { b.capacity = 0; }, {{"capacity", capacity}}},
      {"capacity 501", [](BatchInput& b) { b.capacity = 501; }, {{"capacity", capacity}}},
      {"unknown teacher", [](BatchInput& b) { b.teacher_id = 99; }, {{"teacherId", "Choose the teacher."}}},
      {"teacher who left",
       [](BatchInput& b) { b.teacher_id = 5; },
       {{"teacherId", "This teacher no longer works here."}}},
      {"plan of another year",
       [](BatchInput& b) { b.plan_id = 90; },
       {{"planId", "Choose an instalment plan."}}},
      {"no such plan", [](BatchInput& b) { b.plan_id = 404; }, {{"planId", "Choose an instalment plan."}}},
      {"a part due after the last day",
       [](BatchInput& b) { b.end_date = "2027-02-04"; },
       {{"planId",
         "This plan has a due date after the batch ends (5 Feb 2027). Pick another plan or a later end "
         "date."}}},
      {"due dates not looked at when the end date has a problem",
       [](BatchInput& b) {
         // The start date falls after the end date, and only the `endDate` problem comes back: the
         // plan's due dates are checked only once the dates themselves are valid.
         b.start_date = "2027-03-01";
         b.end_date = "2026-07-01";
       },
       {{"endDate", "The batch must end after it starts."}}},
      {"everything at once, in field order",
       [](BatchInput& b) {
         // The end time is left at 17:00, yet no `endTime` problem appears, because
         // end-after-start is not checked while the start cannot be read. A fee of -5 gets the
         // same message as 0.
         b.code = "";
         b.days = {};
         b.start_time = "x";
         b.yearly_fee = -5;
         b.capacity = 0;
         b.teacher_id = 99;
         b.plan_id = 404;
       },
       {{"code", "Enter the batch no."},
        {"days", "Pick the days this batch meets."},
        {"startTime", "Enter the start time."},
        {"yearlyFee", "Enter the yearly fee (\u20b91 to \u20b910,00,000)."},
        {"capacity", capacity},
        {"teacherId", "Choose the teacher."},
        {"planId", "Choose an instalment plan."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchInput input = valid();
    c.change(input);
    auto row = save(input);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().to_json(), AppError::invalid(c.want).to_json());
  }
  // No refused save left a batch or an audit row behind.
  EXPECT_EQ(count("SELECT count(*) FROM batches"), 0);
  EXPECT_EQ(audit_rows(), std::vector<std::string>{});
}

TEST_F(BatchSave, AcceptedInputIsStoredCleaned) {
  struct Case {
    const char* name;
    std::function<void(BatchInput&)> change;
    std::function<void(const BatchRow&)> check;
  };
  const Case cases[] = {
      {"code trimmed and upper-cased", [](BatchInput& b) { b.code = "  b-10-mat "; },
       [](const BatchRow& r) { EXPECT_EQ(r.code, "B-10-MAT"); }},
      {"slash and inner spaces", [](BatchInput& b) { b.code = "b  10/mat"; },
       [](const BatchRow& r) { EXPECT_EQ(r.code, "B 10/MAT"); }},
      {"letters beyond ASCII", [](BatchInput& b) { b.code = "\u0d15-10"; },
       [](const BatchRow& r) { EXPECT_EQ(r.code, "\u0d15-10"); }},
      {"20 characters", [](BatchInput& b) { b.code = std::string(20, 'b'); },
       [](const BatchRow& r) { EXPECT_EQ(r.code, std::string(20, 'B')); }},
      {"one-digit hour", [](BatchInput& b) { b.start_time = " 9:30 "; },
       [](const BatchRow& r) { EXPECT_EQ(r.start_time, "09:30"); }},
      {"days sorted without repeats",
       [](BatchInput& b) {
         b.days = {5, 1, 3, 1};
       },
       [](const BatchRow& r) {
         EXPECT_EQ(r.days, (std::vector<int>{1, 3, 5}));
       }},
      {"blank label and room are none, capacity 500",
       [](BatchInput& b) {
         b.label = "  ";
         b.room = "";
         b.capacity = 500;
       },
       [](const BatchRow& r) {
         EXPECT_EQ(r.label, std::nullopt);
         EXPECT_EQ(r.room, std::nullopt);
         EXPECT_EQ(r.capacity, 500);
       }},
      {"dates trimmed, the last due date on the last day",
       [](BatchInput& b) {
         b.start_date = " 2026-06-01";
         b.end_date = "2027-02-05 ";
       },
       [](const BatchRow& r) { EXPECT_EQ(r.end_date, "2027-02-05"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied before each case so that the same code can be saved again. Timetable
    // rows are removed before the batches they belong to.
    ASSERT_TRUE(db_->exec("DELETE FROM timetable; DELETE FROM batches;"));
    BatchInput input = valid();
    c.change(input);
    auto row = save(input);
    ASSERT_TRUE(row) << row.error().text();
    c.check(*row);
  }
  // The timetable holds one row per weekday, each with both times.
  ASSERT_TRUE(db_->exec("DELETE FROM timetable; DELETE FROM batches;"));
  BatchInput input = valid();
  input.days = {5, 1, 3, 1};
  input.start_time = "9:30";
  input.end_time = "11:00";
  // The four days given collapse to three weekdays, so the timetable gets exactly three rows, each
  // 09:30 to 11:00, and nothing else.
  const std::int64_t id = saved(input);
  EXPECT_EQ(count("SELECT count(*) FROM timetable WHERE start_time = '09:30' AND end_time = '11:00' AND "
                  "weekday IN (1, 3, 5) AND batch_id = " +
                  std::to_string(id)),
            3);
  EXPECT_EQ(count("SELECT count(*) FROM timetable"), 3);
}

TEST_F(BatchSave, CodeIsUniqueWithinTheYearOnly) {
  const std::int64_t first = saved(valid());
  BatchInput again = valid();
  // The lower-case copy collides with the stored B-10-MAT once it is upper-cased. Moving it to day
  // 6 leaves the number as the only problem.
  again.code = "b-10-mat";
  again.days = {6};
  EXPECT_EQ(save(again).error().to_json(),
            AppError::invalid({{"code", "Another batch already has this number."}}).to_json());
  // An inactive batch of the year still holds its number.
  ASSERT_TRUE(db_->run("UPDATE batches SET active = 0 WHERE id = ?1", first));
  EXPECT_FALSE(save(again));
  ASSERT_TRUE(db_->run("UPDATE batches SET active = 1 WHERE id = ?1", first));

  // The same number is accepted in year 9. This needs that year's own plan 90 and dates inside
  // that year.
  BatchInput old_year = again;
  old_year.plan_id = 90;
  old_year.start_date = "2025-06-01";
  old_year.end_date = "2026-03-31";
  EXPECT_TRUE(save(old_year, 9));

  // Saving a batch under its own id with an unchanged code does not count as a duplicate of
  // itself.
  BatchInput same = valid();
  same.id = first;
  same.room = "Room 2";
  auto row = save(same);
  ASSERT_TRUE(row) << row.error().text();
  EXPECT_EQ(row->room, "Room 2");
}

TEST_F(BatchSave, CapacityMayNotFallBelowTheCurrentMembers) {
  const std::int64_t id = saved(valid());
  // Only the 25 active members count. The one who left the batch and the one who left the centre
  // are excluded, so a capacity of 20 is refused with the number 25.
  for (int i = 0; i < 25; ++i)
    add_member(id, true);
  add_member(id, true, "2026-07-01");  // left the batch
  add_member(id, false);               // left the centre
  BatchInput input = valid();
  input.id = id;
  input.capacity = 20;
  EXPECT_EQ(save(input).error().to_json(),
            AppError::invalid({{"capacity", "25 students are already in this batch."}}).to_json());
  // A capacity equal to the current number of members is accepted.
  input.capacity = 25;
  EXPECT_TRUE(save(input));
  // A new batch has no members to count.
  BatchInput fresh = valid();
  fresh.code = "B-NEW";
  fresh.days = {6};
  fresh.capacity = 1;
  EXPECT_TRUE(save(fresh));
}

TEST_F(BatchSave, TeachersTimetableClash) {
  BatchInput existing = valid();
  existing.code = "B-EXIST";
  existing.days = {1};
  // B-EXIST takes Monday 16:00 to 17:00 for the whole year with teacher 4 (Meera).
  const std::int64_t existing_id = saved(existing);
  BatchInput other_year = valid();
  other_year.code = "B-OLD";
  other_year.days = {4};
  other_year.plan_id = 90;
  other_year.start_date = "2025-06-01";
  other_year.end_date = "2026-06-01";
  other_year.start_time = "08:00";
  other_year.end_time = "09:00";
  // This year-9 batch runs on Thursdays 08:00 to 09:00 and ends on 2026-06-01, the first day of
  // the current year. That single shared day is what makes the last case clash.
  saved(other_year, 9);

  // The expected messages give the day's name and the times in 12-hour form.
  const std::string monday = "Meera already takes B-EXIST on Monday from 4:00 PM to 5:00 PM.";
  struct Case {
    const char* name;
    std::vector<std::int64_t> days;
    const char* start;
    const char* end;
    const char* first_day;
    const char* last_day;
    std::optional<std::string> clash;
  };
  // Slots that only touch (17:00 against 17:00) do not clash. Dates clash even when they share
  // only the other batch's last day, but not when the new batch starts the day after. A batch of
  // an archived year still counts if its dates overlap.
  const Case cases[] = {
      {"starts when the other ends", {1}, "17:00", "18:00", "2026-06-01", "2027-03-31", std::nullopt},
      {"ends when the other starts", {1}, "15:00", "16:00", "2026-06-01", "2027-03-31", std::nullopt},
      {"overlapping half an hour", {1}, "16:30", "17:30", "2026-06-01", "2027-03-31", monday},
      {"inside the other", {1}, "16:15", "16:45", "2026-06-01", "2027-03-31", monday},
      {"the same hours on Tuesday", {2}, "16:00", "17:00", "2026-06-01", "2027-03-31", std::nullopt},
      {"first day on the other's last day", {1, 2}, "16:00", "17:00", "2027-03-31", "2027-05-31", monday},
      {"first day after the other's last day",
       {1},
       "16:00",
       "17:00",
       "2027-04-01",
       "2027-05-31",
       std::nullopt},
      {"a batch of the archived year",
       {4},
       "08:30",
       "09:30",
       "2026-06-01",
       "2027-03-31",
       "Meera already takes B-OLD on Thursday from 8:00 AM to 9:00 AM."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchInput input = valid();
    input.code = "B-NEW";
    input.days = c.days;
    input.start_time = c.start;
    input.end_time = c.end;
    input.start_date = c.first_day;
    input.end_date = c.last_day;
    // With every part due on 2026-06-01, no end date in these cases falls before a due date, so
    // the clash alone decides each result.
    input.plan_id = 3;  // due on the year's first day only
    auto row = save(input);
    if (c.clash) {
      ASSERT_FALSE(row);
      // A clash is reported under `startTime` as the only problem.
      EXPECT_EQ(row.error().to_json(), AppError::invalid({{"startTime", *c.clash}}).to_json());
    } else {
      EXPECT_TRUE(row) << row.error().text();
    }
    // B-NEW is removed after each case so that one case's batch cannot clash with the next.
    ASSERT_TRUE(
        db_->exec("DELETE FROM timetable WHERE batch_id IN (SELECT id FROM batches WHERE code = "
                  "'B-NEW'); DELETE FROM batches WHERE code = 'B-NEW';"));
  }

  // A batch does not clash with itself, another teacher is free, and a clash waits for other problems.
  BatchInput self = existing;
  // Moving B-EXIST to 16:30 overlaps the slot it held before, and it is still accepted because a
  // batch is not compared with itself.
  self.id = existing_id;
  self.start_time = "16:30";
  EXPECT_TRUE(save(self));
  BatchInput other_teacher = valid();
  other_teacher.code = "B-NEW";
  other_teacher.days = {1};
  ASSERT_TRUE(
      db_->run("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (6, 'Anil', 'monthly', 1)"));
  // Teacher 6 takes exactly B-EXIST's Monday 16:00 to 17:00 slot without a clash, because clashes
  // are checked per teacher.
  other_teacher.teacher_id = 6;
  EXPECT_TRUE(save(other_teacher));
  BatchInput both = valid();
  both.code = "B-NEW2";
  both.days = {1};
  // This input both clashes with B-EXIST and has a 31-character room, and only the room problem is
  // returned.
  both.room = std::string(31, 'r');
  EXPECT_EQ(save(both).error().to_json(),
            AppError::invalid({{"room", "Keep the room under 30 characters."}}).to_json());
}

TEST_F(BatchSave, AuditRowsAndAFeeChangeThatSparesMembers) {
  BatchInput input = valid();
  input.code = "b-10-mat";
  input.days = {3, 1};
  // The stored code is upper-case and the days are sorted in the audit detail.
  const std::int64_t id = saved(input);
  add_member(id, true);
  input.id = id;
  input.room = "Room 1";
  // The room change is saved, but the audit detail has no room, so this update's detail matches
  // the create's detail exactly.
  ASSERT_TRUE(save(input));
  input.yearly_fee = 15000;
  auto row = save(input);
  ASSERT_TRUE(row);
  // The fee change writes its own `batch.fee_change` row before the update row, from 12000 to
  // 15000.
  EXPECT_EQ(row->yearly_fee, 15000);
  const std::string detail =
      R"({"code":"B-10-MAT","dates":"2026-06-01..2027-03-31","days":[1,3],"fee":12000,"planId":1,"teacherId":4,"time":"16:00-17:00"})";
  const std::string changed =
      R"({"code":"B-10-MAT","dates":"2026-06-01..2027-03-31","days":[1,3],"fee":15000,"planId":1,"teacherId":4,"time":"16:00-17:00"})";
  EXPECT_EQ(audit_rows(), (std::vector<std::string>{
                              "batch.create " + detail,
                              "batch.update " + detail,
                              R"(batch.fee_change {"code":"B-10-MAT","from":12000,"to":15000})",
                              "batch.update " + changed,
                          }));
  // An existing member keeps the fee stored when they joined; a new yearly fee does not rewrite
  // their `batch_students` row.
  EXPECT_EQ(count("SELECT fee FROM batch_students"), 12000);
  // In this fixture every batch audit row has the system actor and no entity.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'batch.%' AND (actor_kind <> 'system' OR "
                  "entity IS NOT NULL)"),
            0);
}

TEST_F(BatchSave, ChangingABatchThatIsGoneWritesNothing) {
  const std::int64_t id = saved(valid());
  // The batch is removed behind the command's back, timetable rows first.
  ASSERT_TRUE(db_->run("DELETE FROM timetable WHERE batch_id = ?1", id));
  ASSERT_TRUE(db_->run("DELETE FROM batches WHERE id = ?1", id));
  BatchInput input = valid();
  input.id = id;
  // The update is refused as a failure, not as invalid input, and recreates no timetable rows.
  EXPECT_EQ(save(input).error().to_json(), AppError::failed("That batch no longer exists.").to_json());
  EXPECT_EQ(count("SELECT count(*) FROM timetable"), 0);
  EXPECT_EQ(audit_rows().size(), 1u);  // the create only
}

TEST_F(BatchSave, DeleteRefusesBatchesInUse) {
  const std::string in_use = "This batch has students or classes on record, so it can't be deleted.";
  BatchInput left = valid();
  left.code = "B-LEFT";
  const std::int64_t with_leaver = saved(left);
  // This batch's only member has left it, and that still counts as in use.
  add_member(with_leaver, true, "2026-07-01");
  BatchInput taught = valid();
  taught.code = "B-TAUGHT";
  taught.days = {2};
  const std::int64_t with_class = saved(taught);
  // A recorded class in `sessions` also blocks deletion.
  ASSERT_TRUE(
      db_->run("INSERT INTO sessions (batch_id, teacher_id, date, start_time, end_time, saved_at) "
               "VALUES (?1, 4, '2026-06-02', '16:00', '17:00', '2026-06-02T17:00:00')",
               with_class));
  BatchInput spare = valid();
  spare.code = "B-FREE";
  spare.days = {4};
  const std::int64_t unused = saved(spare);

  // Both refusals give the same message, and neither writes an audit row.
  EXPECT_EQ(delete_batch(*db_, with_leaver).error().to_json(), AppError::failed(in_use).to_json());
  EXPECT_EQ(delete_batch(*db_, with_class).error().to_json(), AppError::failed(in_use).to_json());
  ASSERT_TRUE(delete_batch(*db_, unused));
  EXPECT_EQ(count("SELECT count(*) FROM batches WHERE id = " + std::to_string(unused)), 0);
  // A successful delete removes the batch's timetable rows as well.
  EXPECT_EQ(count("SELECT count(*) FROM timetable WHERE batch_id = " + std::to_string(unused)), 0);
  // Deleting an id that does not exist succeeds and still writes an audit row, with a NULL detail.
  ASSERT_TRUE(delete_batch(*db_, 404));
  const auto rows = audit_rows();
  // The five rows are three creates followed by the two successful deletes, so the refused deletes
  // wrote nothing.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3], "batch.delete B-FREE");
  EXPECT_EQ(rows[4], "batch.delete NULL");
}

// An archived year's batch and unused plan stay as they are, whatever the input: each refusal is the
// answer its command gives for a batch or plan that is not of the current year.
TEST_F(BatchSave, AnArchivedYearsBatchAndPlanAreReadOnly) {
  // The archived batch 95, its timetable row and plan 91 are inserted directly. The timetable
  // insert has no column list, so its values follow the table's column order: batch, weekday,
  // start time, end time.
  ASSERT_TRUE(db_->exec(
      "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (91, 9, 'Unused old plan');"
      "INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) VALUES (95, 9, 'OLD-9', '9', 'Science', 4, '2025-06-01', '2026-03-31', 9000, 90);"
      "INSERT INTO timetable VALUES (95, 2, '10:00', '11:00');"));
  // Builds one string from batch 95's fields, every timetable row, year 9's plan ids and the count
  // of audit rows. Comparing it before and after each call shows the call changed nothing
  // anywhere.
  const auto stored = [&] {
    return db_
        ->one_text(
            "SELECT (SELECT group_concat(code || class || subject || teacher_id || yearly_fee || plan_id) "
            "FROM batches WHERE id = 95) || (SELECT group_concat(weekday || start_time) FROM timetable) || "
            "(SELECT group_concat(id) FROM instalment_plans WHERE academic_year_id = 9) || "
            "(SELECT count(*) FROM audit_log)")
        .value()
        .value_or("");
  };
  const std::string before = stored();
  // The batch in the archived year is answered exactly as if it did not exist.
  BatchInput changed = valid();  // a plan of the current year, as the form offers
  changed.id = 95;
  const AppError batch_gone = AppError::failed("That batch no longer exists.");
  struct Case {
    const char* name;
    std::function<std::expected<void, AppError>()> call;
    AppError error;
  };
  const Case cases[] = {
      {"save",
       [&]() -> std::expected<void, AppError> {
         // This lambda turns `save`'s row result into a void result, so all three calls share one
         // type in the case list.
         TRY(save(changed));
         return {};
       },
       batch_gone},
      {"delete the batch", [&] { return delete_batch(*db_, 95); }, batch_gone},
      {"delete the unused plan", [&] { return delete_plan(*db_, 91); },
       AppError::failed("That plan no longer exists.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = c.call();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_json(), c.error.to_json());
    EXPECT_EQ(stored(), before);
  }
}

// The commands, through the dispatcher, on 15 July 2026 in Kochi.
class BatchCommands : public test::CommandFixture {
 protected:
  BatchCommands() : CommandFixture(1784089800) {}
};

TEST_F(BatchCommands, PageIsExactAndHidesPayFromOfficeUsers) {
  set_up_centre_and_owner();
  const std::int64_t clerk = add_office_staff("Binu", "4826");
  ASSERT_TRUE(
      db().exec("INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('Meera', 'per_class', 300);"
                "INSERT INTO teacher_subjects (teacher_id, subject) VALUES (1, 'Maths');"));
  // The expected answer shows the cleaned row: the code trimmed and upper-cased, the days sorted,
  // the time zero-padded, and a display name built from class and subject. The JSON keys are
  // camelCase.
  const std::string batch =
      R"({"id":1,"code":"B-10-MAT","class":"10","subject":"Maths","label":null,"name":"Class 10 · Maths",)"
      R"("teacherId":1,"teacherName":"Meera","days":[1,3],"startTime":"09:30","endTime":"11:00","room":null,)"
      R"("capacity":null,"startDate":"2026-08-01","endDate":"2027-03-31","yearlyFee":12000,"planId":3,)"
      R"("planName":"Full year at admission","students":0,"status":"upcoming"})";
  EXPECT_EQ(
      call(
          "batch_save",
          R"({"batch":{"id":null,"code":" b-10-mat","class":"10","subject":"Maths","teacherId":1,"days":[3,1],)"
          R"("startTime":"9:30","endTime":"11:00","startDate":"2026-08-01","endDate":"2027-03-31",)"
          R"("yearlyFee":12000,"planId":3}})"),
      R"({"ok":)" + batch + "}");
  // The whole page is compared exactly: the year, today's date, the batch, each plan with its
  // parts and the number of batches using it, and the teachers. Only the pay rate changes between
  // the two views.
  const auto page = [&](int pay) -> std::string {
    return R"({"ok":{"year":{"id":1,"name":"2026–27","startsOn":"2026-06-01","endsOn":"2027-03-31"},)"
           R"("today":"2026-07-15","batches":[)" +
           batch +
           R"(],"plans":[)"
           R"({"id":1,"name":"4 instalments","parts":[{"due":"2026-06-15","percent":25},)"
           R"({"due":"2026-09-15","percent":25},{"due":"2026-12-05","percent":25},)"
           R"({"due":"2027-02-05","percent":25}],"batches":0},)"
           R"({"id":2,"name":"3 instalments","parts":[{"due":"2026-06-15","percent":40},)"
           R"({"due":"2026-10-15","percent":30},{"due":"2027-01-15","percent":30}],"batches":0},)"
           R"({"id":3,"name":"Full year at admission","parts":[{"due":"2026-06-01","percent":100}],"batches":1}],)"
           R"("teachers":[{"id":1,"name":"Meera","phone":null,"email":null,"address":null,"emergencyContact":null,)"
           R"("photo":null,"joinedOn":null,"subjects":["Maths"],"payType":"per_class","payRate":)" +
           std::to_string(pay) +
           R"(,"hasPin":false,"pinLocked":false,"active":true,"batches":["B-10-MAT"]}]}})";
  };
  // The owner sees the teacher's pay rate, 300.
  EXPECT_EQ(call("batches_page"), page(300));
  // After switching to the office clerk, the page is the same except that the pay rate reads 0.
  set_user(*state_, OfficeUser{clerk, "Binu", AccessRole::Office});
  EXPECT_EQ(call("batches_page"), page(0));
}

TEST_F(BatchCommands, ArgumentsAndAnswers) {
  set_up_centre_and_owner();
  struct Case {
    const char* name;
    const char* command;
    const char* payload;
    const char* answer;
  };
  // Malformed arguments are refused by the dispatcher before the command runs, with a message
  // naming the key and the command. Validation problems come back under `err` with kind `invalid`.
  // A fee of 100 passes, so only the code and the unknown teacher are listed.
  const Case cases[] = {
      {"a required key missing", "batch_save", R"({"batch":{"code":"B-1"}})",
       R"({"refused":"invalid args `batch` for command `batch_save`: missing field `class`"})"},
      {"a key of the wrong type", "batch_save", R"({"batch":{"code":"B-1","days":"Mon"}})",
       R"({"refused":"invalid args `batch` for command `batch_save`: invalid type: string \"Mon\", expected a sequence"})"},
      {"problems come back as invalid", "batch_save",
       R"({"batch":{"code":"B_1","class":"10","subject":"Maths","teacherId":9,"days":[1],"startTime":"16:00",)"
       R"("endTime":"17:00","startDate":"2026-08-01","endDate":"2027-03-31","yearlyFee":100,"planId":3}})",
       R"({"err":{"kind":"invalid","problems":[["code","Use letters, numbers and dashes only, e.g. B-10-MAT."],)"
       R"(["teacherId","Choose the teacher."]]}})"},
      {"deleting a missing batch answers null", "batch_delete", R"({"id":77})", R"({"ok":null})"},
      {"an id that is not an integer", "batch_delete", R"({"id":"1"})",
       R"({"refused":"invalid args `id` for command `batch_delete`: invalid type: string \"1\", expected i64"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each answer is compared as exact JSON text.
    EXPECT_EQ(call(c.command, c.payload), c.answer);
  }
}

}  // namespace
}  // namespace quorva
