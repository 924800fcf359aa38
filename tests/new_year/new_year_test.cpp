/*
 * Tests for starting a new academic year: the pure helpers that give a class's next class, order
 * class names and move dates by whole years, then previewing and starting a year against a small
 * centre built in a fresh database. The NewYear fixture builds one current year with plans,
 * batches, students and payments; each test reads the resulting rows with SQL and compares them
 * with literal expectations. fingerprint() sums up every table a start writes, so refused or
 * failed starts can be shown to change nothing. The last fixture drives the same operations
 * through JSON commands to check their replies and that only the signed-in owner may use them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "calendar/batches.hpp"
#include "calendar/class_moves.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "new_year/new_year.hpp"
#include "new_year/new_year_records.hpp"
#include "people/students.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {

// Defined in namespace quorva so googletest finds it by argument-dependent lookup and prints a
// readable Carry when a comparison of carries fails.
void PrintTo(const Carry& carry, std::ostream* out) {
  *out << "student " << carry.student_id << " owes " << carry.amount;
}

namespace {

using test::on;

// The cases show the rules: the number in the name goes up by one and its ordinal suffix is
// rewritten in lower case ("2ND STD" gives "3rd STD"). A leading zero is dropped ("09" gives
// "10"), and spaces are trimmed and collapsed. 12, XII, Plus Two, +2 and numbers too large to read
// mean leaving. Plus One, PLUS 1 and +1 alone become "Plus Two", but "+1 Science" only has its
// digit raised. Names with no handled form, such as LKG, X or "Plus One Science", come back
// unchanged.
TEST(NextClass, MovesUpOneClassOrLeaves) {
  struct Case {
    const char* name;
    std::optional<std::string> want;  // nothing: the students leave
  };
  const Case cases[] = {
      {"9", "10"},
      {"Class 9", "Class 10"},
      {"1st", "2nd"},
      {"2ND STD", "3rd STD"},
      {"3rd", "4th"},
      {"9th", "10th"},
      {"0th", "1st"},
      {"10th CBSE", "11th CBSE"},
      {"11", "12"},
      {"11th", "12th"},
      {"12", std::nullopt},
      {"12th", std::nullopt},
      {"Class 12", std::nullopt},
      {"99999999999", std::nullopt},
      {"Plus One", "Plus Two"},
      {"PLUS 1", "Plus Two"},
      {"+1", "Plus Two"},
      {" plus   one ", "Plus Two"},
      {"XI", "XII"},
      {"XII", std::nullopt},
      {"Plus Two", std::nullopt},
      {"+2", std::nullopt},
      {"LKG", "LKG"},
      {"X", "X"},
      {"Plus One Science", "Plus One Science"},
      {"+1 Science", "+2 Science"},
      {"Grade 5B", "Grade 6B"},
      {"  Class   3  ", "Class 4"},
      {"Class 09", "Class 10"},
      {"5 s", "6 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_class(c.name), c.want);
  }
}

// Names compare first by the value of their digits, then by their lower-cased text; "10" and
// "Class 10" tie on 10 and "10" sorts first as text. Names with no usable digits sort after all
// numbered ones.
TEST(ClassOrder, ByTheNumberOfItsDigitsThenByLowerCaseText) {
  std::vector<std::string> classes = {"LKG",     "Class 10", "plus two", "Class 2",    "9",  "Plus One",
                                      "class 2", "10",       "Class 1A", "4294967296", "UKG"};
  // A stable sort keeps "Class 2" before "class 2" as they came in, since class_order finds
  // neither less than the other.
  std::ranges::stable_sort(classes, class_order);
  // Class 1A is 1 by its digits; 4294967296 does not fit, so it sorts with the names without digits.
  const std::vector<std::string> want = {"Class 1A",   "Class 2", "class 2",  "9",        "10", "Class 10",
                                         "4294967296", "LKG",     "Plus One", "plus two", "UKG"};
  EXPECT_EQ(classes, want);
  EXPECT_FALSE(class_order("Class 2", "class 2"));
  EXPECT_FALSE(class_order("class 2", "Class 2"));
}

// A 29 February landing in a common year becomes the 28th. Unpadded input comes out zero-padded. A
// result past 9999, an impossible day such as 30 February, a non-date and an empty string all come
// back unchanged.
TEST(ShiftedDates, MovesWholeYearsAndKeepsWhatItCannotRead) {
  struct Case {
    const char* date;
    int years;
    const char* want;
  };
  const Case cases[] = {
      {"2026-06-15", 1, "2027-06-15"},
      {"2026-06-15", 2, "2028-06-15"},
      {"2028-02-29", 1, "2029-02-28"},
      {"2028-02-29", 4, "2032-02-29"},
      {"2027-3-5", 1, "2028-03-05"},
      {"9999-01-01", 1, "9999-01-01"},
      {"2026-02-30", 1, "2026-02-30"},
      {"soon", 1, "soon"},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(shift_date_years(c.date, c.years), c.want);
  }
}

// A year 2026–27 made on first use with its default plans, three batches and five students:
// Anu (9) owes 500, Binu (9) paid in full, Chitra (10) owes 12,000, Dev (12) owes 5,000 and Eva (10)
// left the centre owing nothing.
class NewYear : public ::testing::Test {
 protected:
  // build() can be called again with another file name to replace the centre, which the per-case
  // test below relies on.
  void SetUp() override { build("quorva.db"); }

  // The centre in a fresh database file of that name.
  void build(const std::string& file) {
    // Assigning a new database destroys the one db_ held before.
    db_ = test::open_test_db(dir_ / file);
    ASSERT_TRUE(db_);
    // Creating the year on first use also makes its default plans, which plan_id looks up by name.
    auto year = current_year(*db_, on("2026-06-01"));
    ASSERT_TRUE(year) << year.error().text();
    year_ = *year;
    // The one teacher every batch is given.
    ASSERT_TRUE(db_->run("INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('Meera', 'monthly', 0)"));
    teacher_ = db_->last_insert_rowid();
    const std::int64_t full = plan_id("Full year at admission");
    const std::int64_t four = plan_id("4 instalments");
    // Amounts owed follow from fee minus payment: M9's 10,000 less 9,500 leaves Anu owing 500;
    // Binu pays the full 10,000; Chitra pays nothing of M10's 12,000; Dev pays 1,000 of P12's
    // 6,000, owing 5,000.
    const std::int64_t m9 = batch("M9", "9", 10000, full, {1, 3});
    const std::int64_t m10 = batch("M10", "10", 12000, four, {2, 4});
    const std::int64_t p12 = batch("P12", "12", 6000, full, {5, 6});
    student("Anu", "9", m9, 9500);
    student("Binu", "9", m9, 10000);
    chitra_ = student("Chitra", "10", m10, 0);
    dev_ = student("Dev", "12", p12, 1000);
    // Eva is in no batch, so she owes nothing, and she is made inactive from 2026-07-01.
    eva_ = student("Eva", "10", std::nullopt, 0);
    ASSERT_TRUE(set_student_active(*db_, eva_, false, year_.id, on("2026-07-01")));
  }

  std::int64_t plan_id(std::string_view name) {
    return db_->one_int("SELECT id FROM instalment_plans WHERE name = ?1", name)->value_or(0);
  }

  // Failure is recorded with EXPECT rather than ASSERT because the helper returns a value; an id
  // of 0 then marks the failed save.
  std::int64_t batch(std::string code, std::string class_name, std::int64_t fee, std::int64_t plan,
                     std::vector<std::int64_t> days) {
    BatchInput in{.id = std::nullopt,
                  .code = std::move(code),
                  .class_name = std::move(class_name),
                  .subject = "Maths",
                  .label = std::nullopt,
                  .teacher_id = teacher_,
                  .days = std::move(days),
                  .start_time = "16:00",
                  .end_time = "17:00",
                  .room = "Room 2",
                  .capacity = 30,
                  .start_date = "2026-06-01",
                  .end_date = "2027-03-31",
                  .yearly_fee = fee,
                  .plan_id = plan};
    auto saved = save_batch(*db_, year_.id, in, on("2026-06-01"));
    EXPECT_TRUE(saved) << saved.error().text();
    return saved ? saved->id : 0;
  }

  std::int64_t student(std::string name, std::string class_name, std::optional<std::int64_t> batch,
                       std::int64_t paid) {
    StudentInput in;
    in.name = std::move(name);
    in.class_name = std::move(class_name);
    in.parent_name = "Ravi";
    in.parent_phone = "9847012345";
    in.admission_date = "2026-06-01";
    if (batch) in.batch_ids = {*batch};
    auto saved = save_student(*db_, year_.id, in, on("2026-06-01"));
    EXPECT_TRUE(saved) << saved.error().text();
    if (!saved) return 0;
    // Payments go straight into the table with a receipt number built from the student id, so each
    // receipt is distinct.
    if (paid > 0) {
      EXPECT_TRUE(
          db_->run("INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at) "
                   "VALUES (?1, ?2, ?3, 'cash', ?4, '2026-06-05T10:00:00')",
                   saved->id, year_.id, paid, "R-T-" + std::to_string(saved->id)));
    }
    return saved->id;
  }

  // Everything a start writes, so a refused or failed start can be shown to have changed nothing.
  std::string fingerprint() {
    // Covers each year's id, name and current and archived flags; the counts of plans, plan parts,
    // batches, timetable rows, opening balances and audit rows; and each student's class, active
    // flag and leaving date, with "-" for none.
    return db_
        ->one_text(
            "SELECT (SELECT group_concat(id || name || is_current || archived, ',') FROM academic_years) || "
            "'|' "
            "|| (SELECT count(*) FROM instalment_plans) || '|' || (SELECT count(*) FROM "
            "instalment_plan_parts) "
            "|| '|' || (SELECT count(*) FROM batches) || '|' || (SELECT count(*) FROM timetable) || '|' || "
            "(SELECT count(*) FROM opening_balances) || '|' || (SELECT count(*) FROM audit_log) || '|' || "
            "(SELECT group_concat(class || active || coalesce(left_on, '-'), ',') FROM students)")
        ->value_or("");
  }
  // Gives "(null)" when the query yields no value.
  std::string text(const std::string& sql) { return db_->one_text(sql)->value_or("(null)"); }
  // Collects the first column of every row, stopping at the end or at the first error.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto q = db_->query(sql);
    while (q && q->next().value_or(false))
      out.push_back(q->text(0));
    return out;
  }

  // 9 moves to 10, 10 to 11, and 12 leaves.
  static NewYearInput next_year_input() {
    return {
        .starts_on = "2027-06-01",
        .ends_on = "2028-03-31",
        .moves = {{.from = "9", .to = "10"}, {.from = "10", .to = "11"}, {.from = "12", .to = std::nullopt}}};
  }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
  Year year_;
  std::int64_t teacher_ = 0;
  std::int64_t chitra_ = 0;
  std::int64_t dev_ = 0;
  std::int64_t eva_ = 0;
};

TEST_F(NewYear, PreviewSuggestsTheNextYearWithItsMovesAndCarry) {
  const std::string before = fingerprint();
  // Dates, moves and carry are suggested one year on. Class 9 holds Anu and Binu, while class 10
  // counts only Chitra because Eva is inactive. The carry is 12,000 + 5,000 + 500 = 17,500.
  auto plan = new_year_preview(*db_, on("2027-03-15"));
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(commands::to_json(*plan),
            R"({"current":{"id":1,"name":"2026–27","startsOn":"2026-06-01","endsOn":"2027-03-31"},)"
            R"("startsOn":"2027-06-01","endsOn":"2028-03-31","moves":[{"from":"9","to":"10","students":2},)"
            R"({"from":"10","to":"11","students":1},{"from":"12","to":null,"students":1}],)"
            R"("batches":3,"plans":3,"carryStudents":3,"carryAmount":17500})");
  // The preview writes nothing.
  EXPECT_EQ(fingerprint(), before);
  auto carries = carry_forward(*db_, year_.id, on("2027-03-15"));
  ASSERT_TRUE(carries);
  // The carries come largest first. Anu appears as id 1 because she was the first student saved.
  EXPECT_EQ(*carries, (std::vector<Carry>{{chitra_, 12000}, {dev_, 5000}, {1, 500}}));
}

TEST_F(NewYear, StartArchivesCopiesCarriesAndMoves) {
  auto started = start_new_year(*db_, next_year_input(), on("2027-03-15"));
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(*started, (Year{2, "2027–28", "2027-06-01", "2028-03-31"}));
  // The old year ends as not current and archived ("01"), and the new one as current and not
  // archived ("10").
  EXPECT_EQ(text("SELECT group_concat(name || ' ' || is_current || archived, ', ') FROM academic_years"),
            "2026–27 01, 2027–28 10");

  // Plans and batches a year on, in the new year, with their timetables and no students.
  EXPECT_EQ(
      texts("SELECT p.name || ' ' || group_concat(x.due_date || ' ' || x.percent, ', ') FROM "
            "instalment_plans p JOIN instalment_plan_parts x ON x.plan_id = p.id WHERE academic_year_id = "
            "2 GROUP BY p.id ORDER BY p.name"),
      (std::vector<std::string>{
          "3 instalments 2027-06-15 40, 2027-10-15 30, 2028-01-15 30",
          "4 instalments 2027-06-15 25, 2027-09-15 25, 2027-12-05 25, 2028-02-05 25",
          "Full year at admission 2027-06-01 100",
      }));
  // The batches are copied with their dates a year on, the same teacher, room, capacity and
  // timetable, and the new year's copy of their plan, which the join on academic_year_id = 2
  // checks.
  EXPECT_EQ(
      texts("SELECT b.code || ' ' || b.class || ' ' || b.start_date || ' ' || b.end_date || ' ' || "
            "b.yearly_fee || ' ' || p.name || ' ' || b.room || ' ' || b.capacity || ' ' || b.teacher_id || "
            "' ' || (SELECT group_concat(weekday || start_time, ',') FROM timetable WHERE batch_id = b.id) "
            "FROM batches b JOIN instalment_plans p ON p.id = b.plan_id AND p.academic_year_id = 2 "
            "WHERE b.academic_year_id = 2 ORDER BY b.code"),
      (std::vector<std::string>{
          "M10 10 2027-06-01 2028-03-31 12000 4 instalments Room 2 30 1 216:00,416:00",
          "M9 9 2027-06-01 2028-03-31 10000 Full year at admission Room 2 30 1 116:00,316:00",
          "P12 12 2027-06-01 2028-03-31 6000 Full year at admission Room 2 30 1 516:00,616:00",
      }));
  // The copied batches start with no students enrolled.
  EXPECT_EQ(text("SELECT count(*) FROM batch_students bs JOIN batches b ON b.id = bs.batch_id "
                 "WHERE b.academic_year_id = 2"),
            "0");

  // Who owes carries the balance, a leaver too; who paid everything carries nothing.
  EXPECT_EQ(
      texts("SELECT s.name || ' ' || o.amount || ' ' || o.as_of || ' ' || coalesce(o.covers_to, 'NULL') || "
            "' ' || o.note FROM opening_balances o JOIN students s ON s.id = o.student_id "
            "WHERE o.academic_year_id = 2 ORDER BY s.name"),
      (std::vector<std::string>{"Anu 500 2027-06-01 NULL Carried from 2026–27",
                                "Chitra 12000 2027-06-01 NULL Carried from 2026–27",
                                "Dev 5000 2027-06-01 NULL Carried from 2026–27"}));

  // 9 goes to 10 and 10 to 11, each student once; 12 leaves the day before; Eva, gone already, stays.
  EXPECT_EQ(
      texts("SELECT name || ' ' || class || ' ' || active || ' ' || coalesce(left_on, '-') FROM students "
            "ORDER BY name"),
      (std::vector<std::string>{"Anu 10 1 -", "Binu 10 1 -", "Chitra 11 1 -", "Dev 12 0 2027-05-31",
                                "Eva 10 0 2026-07-01"}));
  // The audit counts match the rows above: three plans and batches copied, three students promoted
  // (Anu, Binu, Chitra), one leaving (Dev), three balances carried, 17,500 in all.
  EXPECT_EQ(
      text("SELECT actor_kind || ' ' || action || ' ' || detail FROM audit_log WHERE action = 'year.start'"),
      R"(system year.start {"batches":3,"carried":3,"carriedAmount":17500,"from":"2026–27","left":1,)"
      R"("plans":3,"promoted":3,"to":"2027–28"})");
}

// Dates move by the difference in calendar years between the two first days, but always by at
// least one. 2026 to 2028 moves plan parts two years, so 2026-06-15 becomes 2028-06-15. A new year
// still inside 2026 moves them one year, to 2027-06-15, and a year that starts and ends in one
// calendar year is named by that year alone.
TEST_F(NewYear, YearsToMoveFollowTheCalendarYearsAtLeastOne) {
  struct Case {
    const char* first;
    const char* last;
    const char* name;
    const char* plan_part;  // the first part of "4 instalments" in the new year
  };
  const Case cases[] = {
      {"2028-06-01", "2029-03-31", "2028–29", "2028-06-15"},
      {"2026-09-01", "2026-12-31", "2026", "2027-06-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database file per case, named by its first day, so one case's start does not change
    // the next one's centre.
    build(std::string(c.first) + ".db");
    auto started =
        start_new_year(*db_, {.starts_on = c.first, .ends_on = c.last, .moves = {}}, on("2027-03-15"));
    ASSERT_TRUE(started) << started.error().text();
    EXPECT_EQ(started->name, c.name);
    EXPECT_EQ(
        text(
            "SELECT min(x.due_date) FROM instalment_plan_parts x JOIN instalment_plans p ON p.id = x.plan_id "
            "WHERE p.academic_year_id = " +
            std::to_string(started->id) + " AND p.name = '4 instalments'"),
        c.plan_part);
  }
}

TEST_F(NewYear, LeapDayPartsFallToThe28th) {
  // Gives the full-year plan a second part on a leap day.
  ASSERT_TRUE(
      db_->run("INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (?1, 2, "
               "'2028-02-29', 50)",
               plan_id("Full year at admission")));
  ASSERT_TRUE(start_new_year(*db_, next_year_input(), on("2027-03-15")));
  EXPECT_EQ(text("SELECT group_concat(due_date, ' ') FROM instalment_plan_parts x JOIN instalment_plans p ON "
                 "p.id = x.plan_id WHERE p.academic_year_id = 2 AND p.name = 'Full year at admission'"),
            "2027-06-01 2029-02-28");
}

// With no active plan nothing is copied, so the new year gets the three default plans. Batches are
// copied only with their plan, so none follow. The audit counts 0 plans, which reflects copied
// plans, not the defaults. With no moves nothing is promoted and nobody leaves, yet the three
// balances are still carried.
TEST_F(NewYear, WithoutActivePlansTheDefaultsAreMadeAndNoBatchIsCopied) {
  ASSERT_TRUE(db_->exec("UPDATE instalment_plans SET active = 0"));
  ASSERT_TRUE(start_new_year(*db_, {.starts_on = "2027-06-01", .ends_on = "2028-03-31", .moves = {}},
                             on("2027-03-15")));
  EXPECT_EQ(texts("SELECT name FROM instalment_plans WHERE academic_year_id = 2 ORDER BY id"),
            (std::vector<std::string>{"4 instalments", "3 instalments", "Full year at admission"}));
  EXPECT_EQ(text("SELECT count(*) FROM batches WHERE academic_year_id = 2"), "0");
  EXPECT_EQ(
      text("SELECT detail FROM audit_log WHERE action = 'year.start'"),
      R"({"batches":0,"carried":3,"carriedAmount":17500,"from":"2026–27","left":0,"plans":0,"promoted":0,"to":"2027–28"})");
}

TEST_F(NewYear, OnlyBatchesOnACopiedPlanAreCopied) {
  // M10 uses "4 instalments", so it is the one batch left behind.
  ASSERT_TRUE(db_->run("UPDATE instalment_plans SET active = 0 WHERE id = ?1", plan_id("4 instalments")));
  ASSERT_TRUE(start_new_year(*db_, next_year_input(), on("2027-03-15")));
  EXPECT_EQ(texts("SELECT code FROM batches WHERE academic_year_id = 2 ORDER BY code"),
            (std::vector<std::string>{"M9", "P12"}));
  // M9 and P12 meet two days a week each, giving four timetable rows.
  EXPECT_EQ(text("SELECT count(*) FROM timetable t JOIN batches b ON b.id = t.batch_id WHERE "
                 "b.academic_year_id = 2"),
            "4");
}

TEST_F(NewYear, MovesTouchEachActiveStudentOnceAndOnlyTheirClass) {
  NewYearInput input = next_year_input();
  // The first move is saved trimmed and collapsed as "10 A". Chitra is not then moved again by the
  // "10 A" move, because each student is moved at most once. A move to the same class ("9" to "9")
  // still counts as promoted, giving 3 with Anu, Binu and Chitra. A move from a class nobody is in
  // changes nothing. Dev, with no move, stays in 12.
  input.moves = {{.from = "10", .to = " 10   A "},
                 {.from = "10 A", .to = std::nullopt},
                 {.from = "9", .to = "9"},
                 {.from = "Nobody", .to = "X"}};
  ASSERT_TRUE(start_new_year(*db_, input, on("2027-03-15")));
  EXPECT_EQ(texts("SELECT name || ' ' || class || ' ' || active FROM students ORDER BY name"),
            (std::vector<std::string>{"Anu 9 1", "Binu 9 1", "Chitra 10 A 1", "Dev 12 1", "Eva 10 0"}));
  EXPECT_EQ(
      text("SELECT detail FROM audit_log WHERE action = 'year.start'"),
      R"({"batches":3,"carried":3,"carriedAmount":17500,"from":"2026–27","left":0,"plans":3,"promoted":3,"to":"2027–28"})");
}

TEST_F(NewYear, RefusedInputStoresNothing) {
  struct Case {
    const char* name;
    NewYearInput input;
    std::vector<Problem> problems;
  };
  const std::string tab_to = "1\t1";
  // A move fault is reported under "moves" and names the class moved from.
  const Problem moves9{"moves", "Enter the next class for class 9 (up to 20 characters), or choose Leaves."};
  const std::vector<ClassMove> good_moves = next_year_input().moves;
  // Two bad moves yield one "moves" problem. A "to" of 21 characters, spaces only, empty or
  // containing a control character is refused. A "from" beginning with \x01 is refused even when
  // the students leave. A new year whose name would match the current one's is refused even though
  // it starts later. In "every field at once", endsOn comes before startsOn.
  const Case cases[] = {
      {"empty dates",
       {.starts_on = "", .ends_on = "", .moves = {}},
       {{"startsOn", "Enter the first day of the new year."},
        {"endsOn", "Enter the last day of the new year."}}},
      {"no such day",
       {.starts_on = "2027-02-30", .ends_on = "2028-03-31", .moves = {}},
       {{"startsOn", "Enter the first day of the new year."}}},
      {"551 days",
       {.starts_on = "2027-06-01", .ends_on = "2028-12-03", .moves = {}},
       {{"endsOn", "An academic year can't be longer than 18 months."}}},
      {"ends as it starts",
       {.starts_on = "2027-06-01", .ends_on = "2027-06-01", .moves = {}},
       {{"endsOn", "The year must end after it starts."}}},
      {"starts with the current year",
       {.starts_on = "2026-06-01", .ends_on = "2027-03-31", .moves = {}},
       {{"startsOn", "The new year must start after 2026–27 started."}}},
      {"name of the current year",
       {.starts_on = "2026-07-01", .ends_on = "2027-03-31", .moves = {}},
       {{"startsOn", "There's already a year called 2026–27."}}},
      {"next class of 21 characters",
       {.starts_on = "2027-06-01",
        .ends_on = "2028-03-31",
        .moves = {{.from = "9", .to = "Class ten of the year"}}},
       {moves9}},
      {"next class of spaces only, then another bad one",
       {.starts_on = "2027-06-01",
        .ends_on = "2028-03-31",
        .moves = {{.from = "9", .to = "   "}, {.from = "10", .to = ""}}},
       {moves9}},
      {"marker in the next class",
       {.starts_on = "2027-06-01",
        .ends_on = "2028-03-31",
        .moves = {{.from = "9",
                   .to = "\x01"
                         "10"}}},
       {moves9}},
      {"control character in the next class",
       {.starts_on = "2027-06-01", .ends_on = "2028-03-31", .moves = {{.from = "9", .to = tab_to}}},
       {moves9}},
      {"a class beginning with the marker, even one that leaves",
       {.starts_on = "2027-06-01",
        .ends_on = "2028-03-31",
        .moves = {{.from = "9", .to = "10"},
                  {.from = "\x01"
                           "10",
                   .to = std::nullopt}}},
       {{"moves",
         "Enter the next class for class \x01"
         "10 (up to 20 characters), or choose Leaves."}}},
      {"every field at once",
       {.starts_on = "2026-06-01", .ends_on = "2026-06-01", .moves = {{.from = "9", .to = ""}}},
       {{"endsOn", "The year must end after it starts."},
        {"startsOn", "The new year must start after 2026–27 started."},
        moves9}},
  };
  const std::string before = fingerprint();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = start_new_year(*db_, c.input, on("2027-03-15"));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), AppError::invalid(c.problems)) << started.error().text();
    EXPECT_EQ(fingerprint(), before);
  }
  // Exactly 20 characters and exactly 550 days pass.
  NewYearInput edge{.starts_on = " 2027-06-01 ", .ends_on = "2028-12-02", .moves = good_moves};
  edge.moves[0].to = "Class ten of the yea";
  ASSERT_TRUE(start_new_year(*db_, edge, on("2027-03-15")));
  EXPECT_EQ(text("SELECT class FROM students WHERE name = 'Anu'"), "Class ten of the yea");
}

// A date can't be written past 9999: a start that would move the batches and plans there, or make the
// new year's default plans there, is refused before anything is written; one that lands in 9999 goes on.
TEST_F(NewYear, NothingMovesPastTheYear9999) {
  // The year and its plans' and batches' dates moved on by whole years.
  const auto move_all = [&](int years, const char* starts_on, const char* ends_on) {
    // Adds whole years to the four-digit year at the front of each date, keeping the month and
    // day.
    ASSERT_TRUE(db_->run(
        "UPDATE instalment_plan_parts SET due_date = (CAST(substr(due_date, 1, 4) AS INTEGER) + ?1) || "
        "substr(due_date, 5)",
        years));
    ASSERT_TRUE(
        db_->run("UPDATE batches SET start_date = (CAST(substr(start_date, 1, 4) AS INTEGER) + ?1) || "
                 "substr(start_date, 5), end_date = (CAST(substr(end_date, 1, 4) AS INTEGER) + ?1) || "
                 "substr(end_date, 5)",
                 years));
    // Moves the year itself, the only one in the table.
    ASSERT_TRUE(db_->run("UPDATE academic_years SET starts_on = ?1, ends_on = ?2", starts_on, ends_on));
  };
  // Plans, batches and the year now sit in 9998–9999. A new year from 9999-06-01 moves everything
  // one year on, so batches ending 9999-03-31 would end in 10000.
  move_all(7972, "9998-06-01", "9999-03-31");
  const NewYearInput last_year{.starts_on = "9999-06-01", .ends_on = "9999-12-31", .moves = {}};
  const AppError past = AppError::invalid(
      {{"startsOn", "The new year's plans and batches would run past 9999. Choose an earlier first day."}});
  const std::string before = fingerprint();
  EXPECT_EQ(start_new_year(*db_, last_year, on("2027-03-15")).error(), past);
  EXPECT_EQ(fingerprint(), before);
  ASSERT_TRUE(db_->exec("UPDATE instalment_plans SET active = 0"));  // the defaults would fall due in 10000
  EXPECT_EQ(start_new_year(*db_, last_year, on("2027-03-15")).error(), past);
  EXPECT_EQ(fingerprint(), before);

  ASSERT_TRUE(db_->exec("UPDATE instalment_plans SET active = 1"));
  // One year back, a start on 9998-06-01 moves the batches to end exactly on 9999-03-31, which is
  // allowed.
  move_all(-1, "9997-06-01", "9998-03-31");
  auto started = start_new_year(*db_, {.starts_on = "9998-06-01", .ends_on = "9999-03-31", .moves = {}},
                                on("2027-03-15"));
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(texts("SELECT DISTINCT start_date || ' ' || end_date FROM batches WHERE academic_year_id = " +
                  std::to_string(started->id)),
            (std::vector<std::string>{"9998-06-01 9999-03-31"}));
}

TEST_F(NewYear, AFailureInsideTheTransactionLeavesTheOldYearCurrent) {
  // Class changes are made inside the start, so this trigger makes it fail partway through.
  ASSERT_TRUE(
      db_->exec("CREATE TEMP TRIGGER no_moves BEFORE UPDATE OF class ON students BEGIN SELECT RAISE(ABORT, "
                "'no moves'); END;"));
  const std::string before = fingerprint();
  auto started = start_new_year(*db_, next_year_input(), on("2027-03-15"));
  ASSERT_FALSE(started);
  // A database failure is reported as a failure, not as invalid input, and keeps the trigger's
  // message.
  EXPECT_FALSE(started.error().is_invalid());
  EXPECT_NE(started.error().message().find("no moves"), std::string::npos) << started.error().message();
  // The fingerprint and the current year are unchanged, so everything the start wrote before the
  // failure was rolled back.
  EXPECT_EQ(fingerprint(), before);
  EXPECT_EQ(current_year_row(*db_).value(), year_);
  EXPECT_FALSE(db_->in_transaction());
}

TEST_F(NewYear, BalancesTooLargeToAddUpFailRatherThanWrap) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Gives Chitra and Dev each an extra opening balance just under the int64 limit, so the two
  // together go past it.
  ASSERT_TRUE(db_->run(
      "INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, note) VALUES (?1, ?3, ?4, "
      "'2026-06-01', 'Opening balance'), (?2, ?3, ?4, '2026-06-01', 'Opening balance')",
      chitra_, dev_, year_.id, kMax - 20000));
  const AppError too_large = AppError::failed("The unpaid fees to carry forward are too large to add up.");
  auto plan = new_year_preview(*db_, on("2027-03-15"));
  ASSERT_FALSE(plan);
  // Preview and start fail with the same error, and the start writes nothing.
  EXPECT_EQ(plan.error(), too_large);
  const std::string before = fingerprint();
  auto started = start_new_year(*db_, next_year_input(), on("2027-03-15"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), too_large);
  EXPECT_EQ(fingerprint(), before);
}

TEST_F(NewYear, TheMarkerIsStrippedOnlyFromTheFront) {
  // Anu's class becomes char(1), "A", char(1).
  ASSERT_TRUE(db_->exec("UPDATE students SET class = char(1) || 'A' || char(1) WHERE name = 'Anu'"));
  ASSERT_TRUE(strip_class_marker(*db_));
  // Hex 4101 is "A" followed by char(1): only the leading marker is removed and the one at the end
  // stays.
  EXPECT_EQ(text("SELECT hex(class) FROM students WHERE name = 'Anu'"), "4101");
  EXPECT_EQ(text("SELECT class FROM students WHERE name = 'Binu'"), "9");
}

// The commands, as the Settings tab calls them.
class NewYearCommands : public test::CommandFixture {
 protected:
  // The commands run with the clock at 06:00 UTC on 2027-03-15, the date the other tests pass to
  // their calls.
  NewYearCommands() : CommandFixture(test::six_utc_on(test::day(2027, 3, 15))) {}
};

TEST_F(NewYearCommands, OnlyTheOwnerPlansAndStarts) {
  // The new centre has no batches or students, so the plan suggests no moves and carries nothing,
  // but it has the three default plans.
  set_up_centre_and_owner();
  EXPECT_EQ(
      call("new_year_plan"),
      R"({"ok":{"current":{"id":1,"name":"2026–27","startsOn":"2026-06-01","endsOn":"2027-03-31"},)"
      R"("startsOn":"2027-06-01","endsOn":"2028-03-31","moves":[],"batches":0,"plans":3,"carryStudents":0,)"
      R"("carryAmount":0}})");
  EXPECT_EQ(call("new_year_start", R"({"input":{"startsOn":"","endsOn":"2028-03-31"}})"),
            R"({"err":{"kind":"invalid","problems":[["startsOn","Enter the first day of the new year."]]}})");
  // Arguments missing the required "from" are refused before the command runs, with a "refused"
  // reply rather than an "err".
  EXPECT_EQ(call("new_year_start", R"({"input":{"moves":[{"to":"11"}]}})"),
            "{\"refused\":\"invalid args `input` for command `new_year_start`: missing field `from`\"}");
  EXPECT_EQ(
      call("new_year_start",
           R"({"input":{"startsOn":"2027-06-01","endsOn":"2028-03-31","moves":[{"from":"10","to":null}]}})"),
      R"({"ok":{"id":2,"name":"2027–28","startsOn":"2027-06-01","endsOn":"2028-03-31"}})");
  // A start through a command is audited as staff member 1, the owner.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'year.start' AND actor_kind = 'staff' AND "
                  "actor_id = 1"),
            1);

  add_office_staff("Ravi", "4826");
  set_user(*state_, OfficeUser{2, "Ravi", AccessRole::Office});
  // Office staff are refused both commands with the same message.
  for (const char* command : {"new_year_plan", "new_year_start"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, R"({"input":{}})"),
              R"({"err":{"kind":"failed","message":"Only the owner can start a new year."}})");
  }
  // With no user signed in, the command answers that the session has ended.
  set_user(*state_, std::nullopt);
  EXPECT_EQ(call("new_year_plan"),
            R"({"err":{"kind":"failed","message":"You have been signed out. Please sign in again."}})");
}

}  // namespace
}  // namespace quorva
