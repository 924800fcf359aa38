/*
 * Tests the day's class list and the single-batch register (sheet) that attendance is taken from.
 * Each test builds a small centre through the shared builder. Many tests save classes and only
 * then change batches, teachers or students, and then check which students a register lists on a
 * date, which classes a day lists and in what order, which problem a sheet reports first, and
 * which teachers it offers. The closing helpers rebuild each listed class from the per-batch
 * reads, so the combined day reads can be compared with them class by class across many reshaped
 * cases.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attendance/attendance.hpp"
#include "attendance/attendance_fixture.hpp"

namespace quorva {
namespace {

using test::BatchSpec;
using test::day;
using Registers = test::AttendanceTest;

// 8, 9 and 10 July are a Wednesday, Thursday and Friday. A student is on the register from the
// joining day itself, up to but not including the day they leave the batch or the centre.
TEST_F(Registers, EnrolmentRunsFromJoiningUpToLeaving) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  const std::int64_t batch = centre_.add_batch({.teacher = meera});
  centre_.add_student("Joined Thu", {batch}, "2026-07-09");
  const std::int64_t left_on_d = centre_.add_student("Left batch Thu", {batch});
  centre_.leave_batch(left_on_d, batch, day(2026, 7, 9));
  const std::int64_t left_after = centre_.add_student("Left batch Fri", {batch});
  centre_.leave_batch(left_after, batch, day(2026, 7, 10));
  const std::int64_t left_centre = centre_.add_student("Left centre Thu", {batch});
  centre_.leave_centre(left_centre, day(2026, 7, 9));
  const std::int64_t inactive = centre_.add_student("Inactive no date", {batch});
  centre_.leave_centre(inactive, day(2026, 7, 1));
  // Clearing left_on leaves an inactive student with no leaving date, who is then listed on none
  // of the days, not even before 1 July.
  ASSERT_TRUE(db_->run("UPDATE students SET left_on = NULL WHERE id = ?1", inactive));

  struct Case {
    const char* name;
    Date date;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"before the joiner's day", day(2026, 7, 8), {"Left batch Fri", "Left batch Thu", "Left centre Thu"}},
      {"the joining and leaving day", day(2026, 7, 9), {"Joined Thu", "Left batch Fri"}},
      {"the day after", day(2026, 7, 10), {"Joined Thu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_on(batch, c.date), c.want);
  }
}

TEST_F(Registers, DayListHoldsTheWeekdaysBatchesAndEverySavedClassInOrder) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  const std::int64_t ravi = centre_.add_teacher("Ravi");
  const std::int64_t anil = centre_.add_teacher("Anil");
  const std::int64_t maths = centre_.add_batch({.code = "B-10-MAT", .teacher = meera});
  const std::int64_t science = centre_.add_batch({.code = "B-09-SCI", .teacher = ravi, .days = {1}});
  const std::int64_t english = centre_.add_batch(
      {.code = "B-08-ENG", .teacher = ravi, .days = {1}, .start_time = "15:00", .end_time = "16:00"});
  const std::int64_t physics = centre_.add_batch(
      {.code = "B-11-PHY", .teacher = anil, .days = {2, 4}, .start_time = "10:00", .end_time = "11:00"});
  for (std::int64_t batch : {maths, science, english, physics})
    centre_.add_student("Student of " + std::to_string(batch), {batch});

  // A Tuesday class saved while the timetable had Tuesdays; a Monday class of a batch later made
  // inactive, and one of a batch whose dates were later shortened.
  ASSERT_TRUE(save(physics, "2026-07-07", anil, {}));
  // Each class is saved while the timetable, the active flag or the dates still allow it, and only
  // then is the batch changed, so the list must still show what was saved.
  centre_.change_batch(physics, {4}, "2027-03-31");
  ASSERT_TRUE(save(english, "2026-07-06", ravi, {}));
  ASSERT_TRUE(db_->run("UPDATE batches SET active = 0 WHERE id = ?1", english));
  ASSERT_TRUE(save(science, "2026-07-13", ravi, {}));
  centre_.change_batch(science, {1}, "2026-07-10");

  // Turns each listed class into its code, times and a saved marker, in list order.
  auto codes = [&](Date date) {
    auto listed = day_classes(*db_, centre_.year().id, date, kToday);
    EXPECT_TRUE(listed) << listed.error().text();
    std::vector<std::string> out;
    for (const DayClass& c : listed.value_or(AttendanceDay{}).classes)
      out.push_back(c.batch.code + " " + c.start_time + "-" + c.end_time + (c.session ? " saved" : ""));
    return out;
  };
  struct Case {
    const char* name;
    Date date;
    std::vector<std::string> want;
  };
  // On 6 July the inactive English batch is listed only because its class was saved. Classes are
  // ordered by start time, then by code at 16:00. On 20 July English is gone and science is past
  // its shortened end, which leaves maths alone. On 14 July nothing is listed, because physics now
  // runs only on Thursdays.
  const Case cases[] = {
      {"a Monday: by start time, then code",
       day(2026, 7, 6),
       {"B-08-ENG 15:00-16:00 saved", "B-09-SCI 16:00-17:00", "B-10-MAT 16:00-17:00"}},
      {"the shortened batch's saved class, outside its dates",
       day(2026, 7, 13),
       {"B-09-SCI 16:00-17:00 saved", "B-10-MAT 16:00-17:00"}},
      {"a Tuesday without classes", day(2026, 7, 14), {}},
      {"a Tuesday with a class saved before the timetable changed",
       day(2026, 7, 7),
       {"B-11-PHY 10:00-11:00 saved"}},
      {"a Monday after the batch went inactive", day(2026, 7, 20), {"B-10-MAT 16:00-17:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(c.date), c.want);
  }
  // The list keeps these saved classes, but their sheets still report the weekday or date problem.
  EXPECT_EQ(sheet(physics, day(2026, 7, 7)).problem, "B-11-PHY has no class on Tuesdays.");
  EXPECT_EQ(sheet(science, day(2026, 7, 13)).problem, "B-09-SCI runs from 1 Jun 2026 to 10 Jul 2026.");
}

TEST_F(Registers, DayListCountsTheEnrolledUntilSavedThenTheMarkedAndNamesTheHoliday) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  const std::int64_t batch = centre_.add_batch({.teacher = meera});
  const std::int64_t anu = centre_.add_student("Anu", {batch});
  centre_.add_student("Binu", {batch});
  const std::int64_t chitra = centre_.add_student("Chitra", {batch});
  centre_.add_holiday("2026-07-06", "Local holiday");

  auto listed = [&](Date date) {
    auto got = day_classes(*db_, centre_.year().id, date, kToday);
    EXPECT_TRUE(got) << got.error().text();
    return got.value_or(AttendanceDay{});
  };
  const AttendanceDay before = listed(day(2026, 7, 13));
  EXPECT_EQ(before.holiday, std::nullopt);
  ASSERT_EQ(before.classes.size(), 1u);
  // Before a save, the count is everyone enrolled on the day.
  EXPECT_EQ(before.classes[0].students, 3);
  EXPECT_EQ(before.classes[0].session, std::nullopt);

  ASSERT_TRUE(save(batch, "2026-07-13", meera, {anu}));
  centre_.leave_batch(chitra, batch, day(2026, 7, 13));  // no longer enrolled on the day, still marked
  const AttendanceDay after = listed(day(2026, 7, 13));
  ASSERT_EQ(after.classes.size(), 1u);
  // After a save, the count comes from the marks, so Chitra still counts even though she left that
  // day: three marks with Anu absent give 2 present and 1 absent.
  EXPECT_EQ(after.classes[0].students, 3);
  ASSERT_TRUE(after.classes[0].session);
  EXPECT_EQ(after.classes[0].session->present, 2);
  EXPECT_EQ(after.classes[0].session->absent, 1);
  EXPECT_EQ(after.classes[0].session->teacher_name, "Meera");
  // The class was saved without a phone mark.
  EXPECT_FALSE(after.classes[0].session->from_phone);

  // A holiday is named for the day but does not take the batch's class off the list; only the
  // sheet refuses it.
  const AttendanceDay holiday = listed(day(2026, 7, 6));
  EXPECT_EQ(holiday.holiday, "Local holiday");
  ASSERT_EQ(holiday.classes.size(), 1u);
  EXPECT_EQ(holiday.classes[0].batch.code, "B-10-MAT");
  EXPECT_EQ(holiday.date, "2026-07-06");
  EXPECT_EQ(holiday.today, "2026-07-15");
  EXPECT_EQ(sheet(batch, day(2026, 7, 6)).problem,
            "6 Jul 2026 is a holiday (Local holiday). No classes are held.");
}

TEST_F(Registers, OnlyTheFirstProblemIsGivenAndTheStudentsStayListed) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  // The batch runs from 1 July to 31 December on Mondays and Thursdays, 16:30 to 17:45. The
  // Thursday update below is not limited to one batch, but this is the test's only batch.
  const std::int64_t batch = centre_.add_batch({.code = "B-12-BIO",
                                                .teacher = meera,
                                                .start_time = "16:30",
                                                .end_time = "17:45",
                                                .start_date = "2026-07-01",
                                                .end_date = "2026-12-31"});
  // Rows of one batch may differ by weekday; a register with a problem shows the batch's own times.
  ASSERT_TRUE(db_->run("UPDATE timetable SET start_time = '09:00', end_time = '10:00' WHERE weekday = 4"));
  centre_.add_student("Anu", {batch});
  // The holidays fall on a future Monday after the batch ends, on a Monday before it starts, and
  // on a Tuesday it has no class, so each one clashes with another problem.
  centre_.add_holiday("2027-01-04", "Mannam Jayanthi");
  centre_.add_holiday("2026-06-29", "Muharram");
  centre_.add_holiday("2026-07-14", "Local holiday");

  struct Case {
    const char* name;
    Date date;
    std::optional<std::string> problem;
    const char* start;
    const char* end;
  };
  // The cases fix the order of checks: a future day, then the batch's dates, then a holiday, then
  // a missing weekday row, and only the first applies. Every problem case shows 09:00 to 10:00,
  // what the batch reports after the Thursday update, while a Monday register uses its own row's
  // 16:30 to 17:45.
  const Case cases[] = {
      {"future, holiday and outside the dates", day(2027, 1, 4),
       "You can't take attendance for a day that hasn't come yet.", "09:00", "10:00"},
      {"outside the dates and a holiday", day(2026, 6, 29), "B-12-BIO runs from 1 Jul 2026 to 31 Dec 2026.",
       "09:00", "10:00"},
      {"a holiday without a timetable row", day(2026, 7, 14),
       "14 Jul 2026 is a holiday (Local holiday). No classes are held.", "09:00", "10:00"},
      {"no timetable row", day(2026, 7, 7), "B-12-BIO has no class on Tuesdays.", "09:00", "10:00"},
      {"today without a row", kToday, "B-12-BIO has no class on Wednesdays.", "09:00", "10:00"},
      {"a Monday: that row's times", day(2026, 7, 13), std::nullopt, "16:30", "17:45"},
      {"a Thursday: that row's times", day(2026, 7, 9), std::nullopt, "09:00", "10:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sheet got = sheet(batch, c.date);
    EXPECT_EQ(got.problem, c.problem);
    EXPECT_EQ(got.start_time, c.start);
    EXPECT_EQ(got.end_time, c.end);
    // Even with a problem, Anu is listed, is present by default, and is not shown as left.
    ASSERT_EQ(got.students.size(), 1u);
    EXPECT_TRUE(got.students[0].present);
    EXPECT_FALSE(got.students[0].left);
  }
  EXPECT_EQ(load_sheet(*db_, 999, kToday, kToday).error().message(), "That batch no longer exists.");
}

TEST_F(Registers, TakenByChoicesKeepTheTeacherToBeShownEvenWhenInactive) {
  const std::int64_t meera = centre_.add_teacher("meera");
  centre_.add_teacher("Ravi");
  const std::int64_t sita = centre_.add_teacher("Sita");
  centre_.add_teacher("Gone", false);
  const std::int64_t batch = centre_.add_batch({.teacher = meera});
  centre_.add_student("Anu", {batch});
  ASSERT_TRUE(save(batch, "2026-07-13", sita, {}));
  // Meera, the batch's teacher, and Sita, who took the 13 July class, are both made inactive only
  // after the save.
  ASSERT_TRUE(db_->run("UPDATE teachers SET active = 0 WHERE id IN (?1, ?2)", meera, sita));

  auto choices = [&](Date date) {
    std::vector<std::string> names;
    for (const TeacherOption& option : sheet(batch, date).teachers)
      names.push_back(option.name);
    return names;
  };
  // A saved class offers the active teachers plus the teacher who took it, not the batch's
  // teacher. A day without a saved class offers the batch's teacher instead. Gone is inactive and
  // tied to neither, so is never offered. The order ignores case, which puts meera before Ravi.
  EXPECT_EQ(choices(day(2026, 7, 13)), (std::vector<std::string>{"Ravi", "Sita"}));  // who took it
  EXPECT_EQ(choices(day(2026, 7, 9)), (std::vector<std::string>{"meera", "Ravi"}));  // the batch's teacher
  EXPECT_EQ(sheet(batch, day(2026, 7, 13)).session->teacher_id, sita);
}

}  // namespace
}  // namespace quorva

namespace quorva {
namespace {

// One class as the per-batch reads give it: the batch, its saved class, the weekday row's times (else
// the batch's own) and its count: the marks of a saved class, else those enrolled on the date.
DayClass class_read_alone(db::Db& db, std::int64_t batch, Date date, Date today) {
  // Wraps kEnrolledOn as a subquery to count it; it takes the batch id and the date text, and is
  // built only once because it is static.
  static const std::string enrolled = fmt::format("SELECT count(*) FROM ({})", kEnrolledOn);
  DayClass alone;
  alone.batch = get_batch(db, batch, today).value_or(BatchRow{});
  alone.session = session_of(db, batch, date_text(date)).value_or(std::nullopt);
  const std::optional<ClassTimes> times = class_times(db, batch, weekday_of(date)).value_or(std::nullopt);
  alone.start_time = times ? times->start_time : alone.batch.start_time;
  alone.end_time = times ? times->end_time : alone.batch.end_time;
  // A failed or null count becomes -1, so it shows up as a mismatch rather than passing.
  alone.students = alone.session ? alone.session->present + alone.session->absent
                                 : db.one_int(enrolled, batch, date_text(date))->value_or(-1);
  return alone;
}

// Compares each listed class with its own batch's reads on the same date. The times are joined
// into one string, so a mismatch shows both ends.
void expect_each_class_as_read_alone(db::Db& db, const AttendanceDay& listed, Date date, Date today) {
  for (const DayClass& c : listed.classes) {
    SCOPED_TRACE(c.batch.code);
    const DayClass alone = class_read_alone(db, c.batch.id, date, today);
    EXPECT_EQ(c.batch, alone.batch);
    EXPECT_EQ(c.session, alone.session);
    EXPECT_EQ(c.start_time + "-" + c.end_time, alone.start_time + "-" + alone.end_time);
    EXPECT_EQ(c.students, alone.students);
  }
}

// The day list reads all its classes at once; each class must be what its batch's own reads give, through
// substitutes, saved classes of inactive or reshaped batches, per-weekday times, leavers and a holiday.
TEST_F(Registers, EachListedClassIsWhatItsOwnReadsGive) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  const std::int64_t ravi = centre_.add_teacher("Ravi");
  const std::int64_t anil = centre_.add_teacher("Anil");
  const std::int64_t maths = centre_.add_batch({.code = "B-10-MAT", .teacher = meera});
  const std::int64_t science = centre_.add_batch({.code = "B-09-SCI", .teacher = ravi, .days = {1}});
  const std::int64_t english = centre_.add_batch(
      {.code = "B-08-ENG", .teacher = ravi, .days = {1}, .start_time = "15:00", .end_time = "16:00"});
  const std::int64_t physics = centre_.add_batch(
      {.code = "B-11-PHY", .teacher = anil, .days = {2, 4}, .start_time = "10:00", .end_time = "11:00"});
  // B-07-EMP gets no students, so the tests can check that an empty batch counts zero.
  const std::int64_t empty = centre_.add_batch(
      {.code = "B-07-EMP", .teacher = ravi, .days = {1, 4}, .start_time = "18:00", .end_time = "19:00"});

  // Students are spread over several batches, so one leaving or change reaches more than one
  // class.
  const std::int64_t anu = centre_.add_student("Anu", {maths, science, physics});
  const std::int64_t binu = centre_.add_student("Binu", {maths, english});
  centre_.add_student("Joined Thu", {maths}, "2026-07-09");
  const std::int64_t left_batch = centre_.add_student("Left batch", {maths, science});
  centre_.leave_batch(left_batch, maths, day(2026, 7, 9));
  const std::int64_t left_centre = centre_.add_student("Left centre", {maths, physics});
  const std::int64_t no_date = centre_.add_student("Inactive no date", {maths});
  centre_.add_holiday("2026-07-06", "Local holiday");

  ASSERT_TRUE(save(science, "2026-07-13", anil, {anu}));  // a substitute's class
  ASSERT_TRUE(save(physics, "2026-07-07", anil, {}));
  ASSERT_TRUE(save(maths, "2026-07-09", meera, {binu}));
  ASSERT_TRUE(save(english, "2026-07-13", ravi, {}));
  // Leavings, batch changes, the inactive flag and the 09:00 Thursday maths row are all applied
  // after the saves, so saved classes now lie outside their batch's days, dates or active state.
  centre_.leave_centre(left_centre, day(2026, 7, 10));
  centre_.leave_centre(no_date, day(2026, 7, 1));
  ASSERT_TRUE(db_->run("UPDATE students SET left_on = NULL WHERE id = ?1", no_date));
  centre_.change_batch(physics, {4}, "2027-03-31");
  centre_.change_batch(science, {1}, "2026-07-10");
  ASSERT_TRUE(db_->run("UPDATE batches SET active = 0 WHERE id = ?1", english));
  ASSERT_TRUE(
      db_->run("UPDATE timetable SET start_time = '09:00' WHERE batch_id = ?1 AND weekday = 4", maths));

  // The dates are a holiday Monday, a Tuesday saved before physics lost Tuesdays, the Thursday
  // with the 09:00 maths row, the Monday with the substitute's science class, and today, a
  // Wednesday. Each teacher's own list is checked the same way.
  for (const Date date : {day(2026, 7, 6), day(2026, 7, 7), day(2026, 7, 9), day(2026, 7, 13), kToday}) {
    SCOPED_TRACE(date_text(date));
    auto whole = day_classes(*db_, centre_.year().id, date, kToday);
    ASSERT_TRUE(whole) << whole.error().text();
    expect_each_class_as_read_alone(*db_, *whole, date, kToday);
    for (const std::int64_t teacher : {meera, ravi, anil}) {
      auto own = teacher_day_classes(*db_, centre_.year().id, teacher, date, kToday);
      ASSERT_TRUE(own) << own.error().text();
      expect_each_class_as_read_alone(*db_, *own, date, kToday);
    }
  }
  // A batch without members counts none; the substitute's class, saved after the batch's last day.
  const AttendanceDay holiday = day_classes(*db_, centre_.year().id, day(2026, 7, 6), kToday).value();
  // On the holiday, science and maths come at 16:00 and the empty batch at 18:00, so the empty
  // batch is third with a count of 0. English is inactive and has no class saved that day, so it
  // is not listed.
  ASSERT_EQ(holiday.classes.size(), 3u);
  EXPECT_EQ(holiday.classes[2].batch.id, empty);
  EXPECT_EQ(holiday.classes[2].students, 0);
  const AttendanceDay monday = day_classes(*db_, centre_.year().id, day(2026, 7, 13), kToday).value();
  // On 13 July, English's saved class comes first at 15:00, then science, whose class saved by
  // Anil lies after its shortened end; Anu is its one absence.
  ASSERT_EQ(monday.classes.size(), 4u);
  ASSERT_TRUE(monday.classes[1].session);
  EXPECT_EQ(monday.classes[1].session->teacher_id, anil);
  EXPECT_EQ(monday.classes[1].session->absent, 1);
}

}  // namespace
}  // namespace quorva
