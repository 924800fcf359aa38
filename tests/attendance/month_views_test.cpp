/*
 * Tests the monthly attendance views: whole-number percentage rounding, a batch's month register
 * with one column per saved class and one row per student, and a student's month-by-month totals
 * across all their batches in the academic year. The MonthViews fixture uses the centre builder to
 * make one Monday-and-Thursday batch, admit students on staggered days, remove one, and save
 * June's classes and one July class before each test, so the expected marks and figures below
 * follow from those saves. Which students a register lists depends on a reference day chosen by
 * whether the month is past, current or still to come.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "attendance/attendance_fixture.hpp"
#include "attendance/month_views.hpp"
#include "attendance/saving.hpp"

namespace quorva {
namespace {

using test::day;
using Marks = std::vector<std::optional<bool>>;

// Each case is present over held: 2/3 is 66.67 and gives 67, 1/8 is 12.5 and gives 13, and 5/8 is
// 62.5 and gives 63, so halves round up. No classes held gives no percentage rather than zero.
TEST(AttendancePercent, RoundsHalvesUpInWholeNumbers) {
  struct Case {
    std::int64_t present;
    std::int64_t held;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {{2, 3, 67}, {1, 3, 33}, {1, 8, 13},  {5, 8, 63},
                        {1, 2, 50}, {0, 5, 0},  {5, 5, 100}, {0, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.present) + "/" + std::to_string(c.held));
    EXPECT_EQ(attendance_percent(c.present, c.held), c.want);
  }
}

// Meera's B-10-MAT on Mondays and Thursdays, with eight of June's nine classes saved, one of July's,
// and students joining and leaving around them. Today is 15 July.
class MonthViews : public test::AttendanceTest {
 protected:
  // Each student joins the batch on their admission day. Uma leaves on 12 June, after the 11 June
  // class. Monday 29 June is never saved, so June has eight saved classes. The two Priyas differ
  // only in case.
  void SetUp() override {
    meera_ = centre_.add_teacher("Meera");
    sita_ = centre_.add_teacher("Sita");
    batch_ = centre_.add_batch({.teacher = meera_});
    const std::int64_t priya = centre_.add_student("Priya", {batch_});
    centre_.add_student("priya", {batch_});
    const std::int64_t qadir = centre_.add_student("Qadir", {batch_});
    const std::int64_t rani = centre_.add_student("Rani", {batch_}, "2026-06-18");
    centre_.add_student("Tara", {batch_}, "2026-06-30");
    const std::int64_t uma = centre_.add_student("Uma", {batch_});
    centre_.leave_batch(uma, batch_, day(2026, 6, 12));
    centre_.add_student("Vinu", {batch_}, "2026-07-01");
    centre_.add_student("Wafa", {batch_}, "2026-07-15");
    centre_.add_student("Xavier", {batch_}, "2026-07-16");
    centre_.add_student("Yamuna", {batch_}, "2026-08-02");
    // Each pair is a class date and who was absent; everyone else enrolled that day is saved as
    // present.
    const std::pair<const char*, std::vector<std::int64_t>> june[] = {
        {"2026-06-01", {}},
        {"2026-06-04", {priya, qadir}},
        {"2026-06-08", {priya}},
        {"2026-06-11", {priya, qadir}},
        {"2026-06-15", {priya}},
        {"2026-06-18", {priya, qadir}},
        {"2026-06-22", {priya, rani}},
        {"2026-06-25", {priya}},
    };
    // The 15 June class is taken by Sita instead of the batch's teacher, so its register column
    // carries true in its third field.
    for (const auto& [date, absent] : june)
      ASSERT_TRUE(save(batch_, date, date == std::string("2026-06-15") ? sita_ : meera_, absent));
    ASSERT_TRUE(save(batch_, "2026-07-02", meera_, {}));
  }

  // A failed read fails the test and returns an empty register, so the later checks report
  // mismatches instead of crashing.
  MonthRegister month(std::string_view text) {
    auto got = month_register(*db_, batch_, text, kToday);
    EXPECT_TRUE(got) << got.error().text();
    return got.value_or(MonthRegister{});
  }
  // Rows are keyed by exact name, so Priya and priya stay separate.
  static std::map<std::string, MonthStudent> by_name(const MonthRegister& view) {
    std::map<std::string, MonthStudent> rows;
    for (const MonthStudent& student : view.students)
      rows[student.name] = student;
    return rows;
  }
  static std::vector<std::string> names(const MonthRegister& view) {
    std::vector<std::string> out;
    for (const MonthStudent& student : view.students)
      out.push_back(student.name);
    return out;
  }

  std::int64_t meera_ = 0, sita_ = 0, batch_ = 0;
};

TEST_F(MonthViews, AMonthShowsEachClassAndEveryStudentsMarksAndFigures) {
  const MonthRegister june = month("2026-6");
  EXPECT_EQ(june.month, "2026-06");
  EXPECT_EQ(june.batch.code, "B-10-MAT");
  ASSERT_EQ(june.classes.size(), 8u);
  EXPECT_EQ(june.classes[0], (MonthClass{"2026-06-01", "Meera", false}));
  EXPECT_EQ(june.classes[4], (MonthClass{"2026-06-15", "Sita", true}));
  EXPECT_EQ(june.classes[7].date, "2026-06-25");

  constexpr std::optional<bool> T = true;
  constexpr std::optional<bool> F = false;
  constexpr std::optional<bool> n = std::nullopt;
  struct Row {
    const char* name;
    Marks marks;
    std::int64_t present;
    std::int64_t held;
    std::optional<std::int64_t> percent;
  };
  // Marks follow the eight June dates. Priya is present only on 1 June, 1/8 = 13%. Qadir misses 4,
  // 11 and 18 June, 5/8 = 63%. Rani's columns before her 18 June joining are empty, and she misses
  // 22 June, 2/3 = 67%. Tara joined on 30 June, after the last saved class, so she has no marks.
  const Row rows[] = {
      {"Priya", {T, F, F, F, F, F, F, F}, 1, 8, 13},
      {"priya", {T, T, T, T, T, T, T, T}, 8, 8, 100},
      {"Qadir", {T, F, T, F, T, F, T, T}, 5, 8, 63},
      {"Rani", {n, n, n, n, n, T, F, T}, 2, 3, 67},            // joined mid-month
      {"Tara", {n, n, n, n, n, n, n, n}, 0, 0, std::nullopt},  // in the batch on the month's last day
      {"Uma", {T, T, T, T, n, n, n, n}, 4, 4, 100},            // left mid-month, listed for her marks
  };
  const auto got = by_name(june);
  EXPECT_EQ(got.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(got.contains(row.name));
    const MonthStudent& student = got.at(row.name);
    EXPECT_EQ(student.marks, row.marks);
    EXPECT_EQ(student.present, row.present);
    EXPECT_EQ(student.held, row.held);
    EXPECT_EQ(student.percent, row.percent);
  }
  // Names that differ only in case sit together; which of the two comes first is the database's.
  std::vector<std::string> order = names(june);
  ASSERT_EQ(order.size(), 6u);
  // std::sort puts the capital first, so only the first two names are sorted before the full order
  // is compared.
  std::sort(order.begin(), order.begin() + 2);
  EXPECT_EQ(order, (std::vector<std::string>{"Priya", "priya", "Qadir", "Rani", "Tara", "Uma"}));
}

TEST_F(MonthViews, TheMembersFollowTheReferenceDay) {
  struct Case {
    const char* name;
    const char* month;
    std::vector<std::string> want;
  };
  // For June the reference day is 30 June, so Tara is listed but Vinu is not. For July it is 15
  // July, so Wafa, who joins that day, is listed, Xavier, who joins on the 16th, is not, and Uma,
  // with no membership and no July marks, drops out. For August it is 1 August, so Xavier is
  // listed and Yamuna, who joins on the 2nd, is not.
  const Case cases[] = {
      {"a past month: its last day", "2026-06", {"Priya", "priya", "Qadir", "Rani", "Tara", "Uma"}},
      {"this month: today", "2026-07", {"Priya", "priya", "Qadir", "Rani", "Tara", "Vinu", "Wafa"}},
      {"a month to come: its first day",
       "2026-08",
       {"Priya", "priya", "Qadir", "Rani", "Tara", "Vinu", "Wafa", "Xavier"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = names(month(c.month));
    if (got.size() >= 2) std::sort(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, c.want);
  }
  const MonthRegister august = month("2026-08");
  EXPECT_TRUE(august.classes.empty());
  for (const MonthStudent& student : august.students) {
    SCOPED_TRACE(student.name);
    EXPECT_TRUE(student.marks.empty());
    EXPECT_EQ(student.held, 0);
    EXPECT_EQ(student.percent, std::nullopt);
  }
}

// Checks the register against direct queries: each column's session is found by batch and date,
// and a student with no attendance row for that session should show no mark.
TEST_F(MonthViews, TheMarksEqualOneLookUpPerStudentAndClass) {
  for (const char* text : {"2026-06", "2026-07"}) {
    SCOPED_TRACE(text);
    const MonthRegister view = month(text);
    for (const MonthStudent& student : view.students) {
      Marks looked_up;
      for (const MonthClass& held : view.classes) {
        const auto session =
            db_->one_int("SELECT id FROM sessions WHERE batch_id = ?1 AND date = ?2", batch_, held.date);
        const auto present =
            db_->one_int("SELECT present FROM student_attendance WHERE session_id = ?1 AND student_id = ?2",
                         **session, student.id);
        // The inner optional is empty when the student has no row for the session; a stored zero
        // means absent.
        looked_up.push_back(*present ? std::optional<bool>(**present != 0) : std::nullopt);
      }
      EXPECT_EQ(student.marks, looked_up) << student.name;
    }
  }
}

// The same message refuses a thirteenth month, a month name, an added day, a two-digit year, a
// leading space, an empty string and the SQL wildcard percent sign. A one-digit month such as
// 2026-6 is accepted in the test above.
TEST_F(MonthViews, AMonthThatDoesNotReadIsRefused) {
  for (const char* text :
       {"2026-13", "Dec 2026", "2026-12-01", "2026-%", "", "%", "2026-1%", "26-12", " 2026-12"}) {
    SCOPED_TRACE(text);
    auto got = month_register(*db_, batch_, text, kToday);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_json(), R"({"kind":"failed","message":"Pick a month."})");
  }
  EXPECT_EQ(month_register(*db_, 999, "2026-06", kToday).error().message(), "That batch no longer exists.");
}

using StudentMonths = test::AttendanceTest;

// Gita is in three batches from 1 April. The marks are saved with 15 September as today, so the
// August dates count as past.
TEST_F(StudentMonths, AddUpAllTheStudentsBatchesWithinTheYear) {
  const std::int64_t meera = centre_.add_teacher("Meera");
  const std::int64_t maths = centre_.add_batch({.teacher = meera});
  const std::int64_t physics = centre_.add_batch(
      {.code = "B-10-PHY", .teacher = meera, .days = {2, 5}, .start_time = "10:00", .end_time = "11:00"});
  const std::int64_t early = centre_.add_batch({.code = "B-EARLY",
                                                .teacher = meera,
                                                .days = {1},
                                                .start_time = "08:00",
                                                .end_time = "09:00",
                                                .start_date = "2026-04-01"});
  const std::int64_t gita = centre_.add_student("Gita", {maths, physics, early}, "2026-04-01");
  const Date september = day(2026, 9, 15);
  // June totals 2/3 = 67%: the maths classes on 1 and 4 June and physics on 2 June. August totals
  // 3/4 = 75%. The May mark on the early batch falls before the year and is left out. July has no
  // marks and gets no entry.
  const std::tuple<std::int64_t, const char*, bool> marks[] = {
      {early, "2026-05-18", true},  // before the year's first day
      {maths, "2026-06-01", true},   {maths, "2026-06-04", false}, {physics, "2026-06-02", true},
      {maths, "2026-08-03", true},   {maths, "2026-08-06", true},  {physics, "2026-08-04", false},
      {physics, "2026-08-07", true},
  };
  for (const auto& [batch, date, present] : marks) {
    SCOPED_TRACE(date);
    const SaveInput input{batch, date, meera, present ? std::vector<std::int64_t>{} : std::vector{gita}};
    ASSERT_TRUE(save_attendance(*db_, input, september, std::nullopt));
  }
  // Leaving physics after its classes were marked keeps those marks in the August totals.
  centre_.leave_batch(gita, physics, day(2026, 9, 1));

  auto months = student_months(*db_, gita, centre_.year());
  ASSERT_TRUE(months) << months.error().text();
  EXPECT_EQ(*months, (std::vector<StudentMonth>{{"2026-06", 2, 3, 67}, {"2026-08", 3, 4, 75}}));
  // An unknown student gives an empty list, not an error.
  EXPECT_EQ(student_months(*db_, 999, centre_.year()).value(), std::vector<StudentMonth>{});
}

}  // namespace
}  // namespace quorva
