/*
 * Checks that one teacher's view of a day holds exactly the classes of the centre's whole day that
 * the teacher either owns as the batch's teacher or took as the saved class's teacher. It compares
 * teacher_day_classes against day_classes filtered the same way for several dates and teachers.
 * The data covers substitutes, a batch whose weekdays changed, an inactive batch, an archived
 * year's batch and a holiday. The order of classes, their fields and the day's holiday and date
 * must all agree.
 */
#include <algorithm>

#include "attendance/attendance_fixture.hpp"

namespace quorva::test {
namespace {

// The batches of a day in order, with the saved class's teacher when there is one.
std::vector<std::string> listed(const AttendanceDay& day) {
  // Each entry is the batch code, followed by " by " and the saved class's teacher name only when
  // a class was saved; for example "B-10-MAT by Bina" or plain "B-10-PHY".
  std::vector<std::string> out;
  for (const DayClass& c : day.classes)
    out.push_back(c.batch.code + (c.session ? " by " + c.session->teacher_name : ""));
  return out;
}

// Several teachers over a week with substitutes, a batch whose days changed after a saved class, an
// inactive batch, a batch of the year before and a holiday: one teacher's day must be exactly the
// whole day's classes that the teacher teaches or took, in the same order.
TEST_F(AttendanceTest, ATeachersDayIsTheWholeDayKeptForThatTeacher) {
  const std::int64_t asha = centre_.add_teacher("Asha");
  const std::int64_t bina = centre_.add_teacher("Bina");
  const std::int64_t chitra = centre_.add_teacher("Chitra");
  const std::int64_t devi = centre_.add_teacher("Devi");
  // Weekday numbers run from 1 for Monday, so {1, 3, 4} is Monday, Wednesday and Thursday;
  // 2026-07-15 and 2026-07-08 are Wednesdays, 2026-07-13 a Monday and 2026-07-14 a Tuesday.
  const std::int64_t maths = centre_.add_batch({.code = "B-10-MAT", .teacher = asha, .days = {1, 3, 4}});
  const std::int64_t science = centre_.add_batch({.code = "B-09-SCI",
                                                  .teacher = bina,
                                                  .days = {1, 3},
                                                  .start_time = "17:00",
                                                  .end_time = "18:00",
                                                  .subject = "Science"});
  const std::int64_t physics = centre_.add_batch({.code = "B-10-PHY",
                                                  .teacher = asha,
                                                  .days = {3},
                                                  .start_time = "18:00",
                                                  .end_time = "19:00",
                                                  .subject = "Physics"});
  const std::int64_t english = centre_.add_batch({.code = "B-08-ENG",
                                                  .teacher = chitra,
                                                  .days = {3},
                                                  .start_time = "16:00",
                                                  .end_time = "17:00",
                                                  .subject = "English"});
  const std::int64_t hindi = centre_.add_batch({.code = "B-08-HIN",
                                                .teacher = chitra,
                                                .days = {3},
                                                .start_time = "19:00",
                                                .end_time = "20:00",
                                                .subject = "Hindi"});
  // One pupil per batch, named after its id, so no batch is left without students.
  for (const std::int64_t batch : {maths, science, physics, english, hindi})
    centre_.add_student("Pupil " + std::to_string(batch), {batch});
  centre_.add_holiday("2026-07-08", "Bakrid");
  ASSERT_TRUE(save(maths, "2026-07-13", bina, {}));      // Bina covers Asha's Monday class
  ASSERT_TRUE(save(science, "2026-07-15", chitra, {}));  // Chitra covers Bina's class today
  // The batch's own teacher saving the class still shows as "by" that teacher, because the saved
  // class, not the batch, supplies the name.
  ASSERT_TRUE(save(maths, "2026-07-15", asha, {}));
  ASSERT_TRUE(save(maths, "2026-07-09", devi, {}));  // a Thursday, then Thursdays dropped
  // Thursday is dropped from the maths batch here, after a Thursday class was saved, so 2026-07-09
  // must still list the saved class even though the timetable no longer has it.
  centre_.change_batch(maths, {1, 3}, "2027-03-31");
  // The Hindi batch meets on Wednesday 19:00 but, once inactive, must appear in neither view on
  // 2026-07-15.
  ASSERT_TRUE(db_->run("UPDATE batches SET active = 0 WHERE id = ?1", hindi));
  // Another year's batch of Devi's, meeting on Wednesdays: never today's class of the current year.
  ASSERT_TRUE(
      db_->exec("INSERT INTO academic_years (name, starts_on, ends_on, archived) "
                "VALUES ('2025-26', '2025-06-01', '2026-03-31', 1)"));
  // The lowest instalment plan id is looked up through the count helper, so the old batch can be
  // inserted in the archived year.
  ASSERT_TRUE(db_->run(
      "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) SELECT id, 'B-OLD', '9', 'Maths', ?1, '2025-06-01', '2027-03-31', 100, ?2 "
      "FROM academic_years WHERE name = '2025-26'",
      devi, count("SELECT min(id) FROM instalment_plans")));
  ASSERT_TRUE(
      db_->exec("INSERT INTO timetable (batch_id, weekday, start_time, end_time) "
                "SELECT id, 3, '10:00', '11:00' FROM batches WHERE code = 'B-OLD'"));

  struct Case {
    Date date;
    std::int64_t teacher;
    std::vector<std::string> expected;
  };
  // On 2026-07-15 the English (16:00) and Science (17:00) classes keep start-time order in the
  // covering teacher's list. Devi's only Wednesday batch belongs to the archived year, so her list
  // is empty. The holiday on 2026-07-08 still lists the Wednesday classes, and the Tuesday has no
  // classes at all.
  const Case cases[] = {
      {day(2026, 7, 15), asha, {"B-10-MAT by Asha", "B-10-PHY"}},
      {day(2026, 7, 15), bina, {"B-09-SCI by Chitra"}},
      {day(2026, 7, 15), chitra, {"B-08-ENG", "B-09-SCI by Chitra"}},
      {day(2026, 7, 15), devi, {}},
      {day(2026, 7, 13), asha, {"B-10-MAT by Bina"}},
      {day(2026, 7, 13), bina, {"B-10-MAT by Bina", "B-09-SCI"}},
      {day(2026, 7, 9), asha, {"B-10-MAT by Devi"}},
      {day(2026, 7, 9), devi, {"B-10-MAT by Devi"}},
      {day(2026, 7, 9), bina, {}},
      {day(2026, 7, 8), asha, {"B-10-MAT", "B-10-PHY"}},
      {day(2026, 7, 14), asha, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(date_text(c.date) + " teacher " + std::to_string(c.teacher));
    auto whole = day_classes(*db_, centre_.year().id, c.date, kToday);
    auto own = teacher_day_classes(*db_, centre_.year().id, c.teacher, c.date, kToday);
    ASSERT_TRUE(whole && own);
    // The same keep rule the teacher view must follow: the class stays when the batch is the
    // teacher's own or the saved class was taken by that teacher.
    std::erase_if(whole->classes, [&](const DayClass& d) {
      return d.batch.teacher_id != c.teacher && !(d.session && d.session->teacher_id == c.teacher);
    });
    EXPECT_EQ(listed(*own), c.expected);
    EXPECT_EQ(listed(*whole), c.expected);
    EXPECT_EQ(own->holiday, whole->holiday);
    EXPECT_EQ(own->date, whole->date);
    // Bounded by the shorter list, so a length mismatch already reported above does not index past
    // either vector.
    for (std::size_t i = 0; i < std::min(own->classes.size(), whole->classes.size()); ++i) {
      EXPECT_EQ(own->classes[i].start_time, whole->classes[i].start_time);
      EXPECT_EQ(own->classes[i].students, whole->classes[i].students);
      EXPECT_EQ(own->classes[i].session, whole->classes[i].session);
    }
  }
  // The holiday's name reaches the teacher's view as well, not only the whole day.
  EXPECT_EQ(teacher_day_classes(*db_, centre_.year().id, asha, day(2026, 7, 8), kToday)->holiday, "Bakrid");
}

}  // namespace
}  // namespace quorva::test
