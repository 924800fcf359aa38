/*
 * Checks the fee arithmetic itself against a real test database: instalment schedules, per-student
 * rows, the year's list and its totals. The FeeYear fixture makes the current year with its
 * default plans, an extra two-part plan, an archived year and four batches. add saves a student
 * through the student save, then applies a later batch change, writes an opening balance and
 * payments straight into their tables, and can mark the student as leaving. Text helpers flatten
 * schedules and rows into one-line strings so each case states all its figures at once. A
 * reference builder rebuilds the year list from single rows, and both the list and the totals
 * computed without rows are checked against it, down to the overflow errors of amounts near the
 * 64-bit limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_out.hpp"
#include "base/text.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "fees/fee_records.hpp"
#include "fees/fees.hpp"
#include "people/students.hpp"
#include "support/test_support.hpp"

namespace quorva {

// Failures name the row's figures rather than its bytes.
void PrintTo(const FeeRow& row, std::ostream* out) {
  *out << fmt::format("{{{} {} | {} {} | total {} paid {} balance {} overdue {} | {}}}", row.student_id,
                      row.name, row.active ? "active" : "gone", row.parent_phone.value_or("-"), row.total,
                      row.paid, row.balance, row.overdue, status_name(row.status));
}

namespace {

using test::on;
using ::testing::HasSubstr;

// The largest int64, the ceiling the overflow tests push stored amounts against.
constexpr std::int64_t kMaxAmount = std::numeric_limits<std::int64_t>::max();

// Opening balances and payments have no writer of their own yet; the fixture stores them directly.
struct OpeningBalance {
  std::int64_t amount = 0;
  // The date the carried amount falls due, shown as its schedule line's due date.
  std::string as_of;
  // When set, plan lines due up to this day leave the schedule and their fee shows as paper; when
  // empty, every line stays and the amount comes on top, as 12000 + 2000 = 14000.
  std::optional<std::string> covers_to;
};
struct Paid {
  std::int64_t amount = 0;
  // A cancelled payment is stored with a reason, and the fee figures ignore it.
  bool cancelled = false;
  // Used as the paid time and, for a cancelled payment, also as the cancelled time.
  std::string at = "2026-06-05T10:00:00";
  std::int64_t year = 0;  // 0: the current year
};
// Which batches a student is in from a day on (a later joining or leaving), through the student save.
struct Change {
  std::string day;
  // The complete set after the change, not only the batches added: a batch left out of it is left.
  std::vector<std::int64_t> batches;
};

struct NewStudent {
  std::string name;
  std::vector<std::int64_t> batches{};
  // The first save is dated on this day, so plan parts already due by then are moved onto it.
  std::string admitted = "2026-06-01";
  // Taken off the total from the last instalment backwards.
  std::int64_t discount = 0;
  std::optional<Change> change{};
  std::optional<OpeningBalance> opening{};
  std::vector<Paid> payments{};
  // Applied after every other record is written, through set_student_active.
  bool leaves_centre = false;
  std::string phone = "9847012345";
};

// "2026-06-15 3000/0 notDue", with the note when there is one.
std::string line_text(const Instalment& line) {
  return fmt::format("{} {}/{} {}{}", line.due, line.amount, line.paid, status_name(line.status),
                     line.note ? " (" + *line.note + ")" : "");
}
std::vector<std::string> lines_text(const FeeSchedule& schedule) {
  std::vector<std::string> out;
  for (const Instalment& line : schedule.lines)
    out.push_back(line_text(line));
  return out;
}
// Batch codes joined by single spaces in the schedule's order; empty when the student is in no
// batch.
std::string batches_text(const FeeSchedule& schedule) {
  std::string out;
  for (const FeeBatch& batch : schedule.batches)
    out += (out.empty() ? "" : " ") + batch.code;
  return out;
}
// Every figure of a row in one string, with "-" for an absent date, so a mismatch shows the whole
// row at once.
std::string row_text(const FeeRow& r) {
  return fmt::format(
      "fee {} discount {} opening {} paper {} | total {} paid {} balance {} | overdue {} now {} since {} | "
      "next {} {} | {}",
      r.yearly_fee, r.discount, r.opening, r.paper, r.total, r.paid, r.balance, r.overdue, r.due_now,
      r.due_since.value_or("-"), r.next_due.value_or("-"), r.next_amount, status_name(r.status));
}

// A current year 2026–27 made as on first use, with its default plans ("4 instalments": 25 % on 15 Jun,
// 15 Sep, 5 Dec and 5 Feb; "3 instalments": 40/30/30 on 15 Jun, 15 Oct, 15 Jan), one plan of its own
// and four batches saved as the Batches screen saves them.
class FeeYear : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh database file in its own temporary directory.
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    auto year = current_year(*db_, on("2026-06-01"));
    ASSERT_TRUE(year) << year.error().text();
    year_ = year->id;
    // An archived earlier year whose id lets payments be filed outside the current year.
    ASSERT_TRUE(
        db_->run("INSERT INTO academic_years (name, starts_on, ends_on, is_current, archived) "
                 "VALUES ('2025–26', '2025-06-01', '2026-03-31', 0, 1)"));
    old_year_ = db_->last_insert_rowid();
    // Inserted directly because every batch saved below names this teacher.
    ASSERT_TRUE(db_->run("INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('Meera', 'monthly', 0)"));
    teacher_ = db_->last_insert_rowid();

    auto plans = list_plans(*db_, year_);
    ASSERT_TRUE(plans);
    const std::int64_t four = plan_named(*plans, "4 instalments");
    const std::int64_t three = plan_named(*plans, "3 instalments");
    // A plan of this year's own, with due dates unlike the default plans', for the English batch.
    auto terms = save_plan(
        *db_, year_,
        Plan{.id = std::nullopt, .name = "Two terms", .parts = {{"2026-07-01", 50}, {"2026-12-01", 50}}});
    ASSERT_TRUE(terms) << terms.error().text();

    // Fees that split into whole parts: 12000 and 8000 in quarters, 10000 as 4000/3000/3000 and
    // 5000 in halves.
    maths_ = batch("M10", "Maths", 12000, four, 1);
    physics_ = batch("P10", "Physics", 8000, four, 2);
    science_ = batch("S10", "Science", 10000, three, 3);
    english_ = batch("E10", "English", 5000, *terms->id, 4);
  }

  static std::int64_t plan_named(const std::vector<Plan>& plans, std::string_view name) {
    for (const Plan& plan : plans)
      if (plan.name == name) return *plan.id;
    // A missing plan fails the test but returns 0, so SetUp carries on.
    ADD_FAILURE() << "no plan " << name;
    return 0;
  }

  std::int64_t batch(std::string code, std::string subject, std::int64_t fee, std::int64_t plan,
                     int weekday) {
    BatchInput in{.id = std::nullopt,
                  .code = std::move(code),
                  .class_name = "10",
                  .subject = std::move(subject),
                  .label = std::nullopt,
                  .teacher_id = teacher_,
                  .days = {weekday},
                  .start_time = "16:00",
                  .end_time = "17:00",
                  .room = std::nullopt,
                  .capacity = std::nullopt,
                  .start_date = "2026-06-01",
                  .end_date = "2027-03-31",
                  .yearly_fee = fee,
                  .plan_id = plan};
    // Saved as of the year's first day; a failed save is reported and gives id 0.
    auto saved = save_batch(*db_, year_, in, on("2026-06-01"));
    EXPECT_TRUE(saved) << saved.error().text();
    return saved ? saved->id : 0;
  }

  // Saves the student as the Students screen does (on the day of admission), then its later change of
  // batches, its opening balance, its payments and its leaving.
  std::int64_t add(const NewStudent& student) {
    StudentInput in;
    in.name = student.name;
    in.class_name = "10";
    in.parent_name = "Ravi";
    in.parent_phone = student.phone;
    in.admission_date = student.admitted;
    in.discount = student.discount;
    in.batch_ids = student.batches;
    auto saved = save_student(*db_, year_, in, on(student.admitted));
    EXPECT_TRUE(saved) << student.name << ": " << saved.error().text();
    if (!saved) return 0;
    const std::int64_t id = saved->id;
    // The change saves the same input again with the id set and only the batch list replaced,
    // dated on the change day.
    if (student.change) {
      in.id = id;
      in.batch_ids = student.change->batches;
      auto changed = save_student(*db_, year_, in, on(student.change->day));
      EXPECT_TRUE(changed) << student.name << ": " << changed.error().text();
    }
    if (student.opening) {
      // Written with a fixed note, which the schedule line shows as "(Opening balance)".
      EXPECT_TRUE(
          db_->run("INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, covers_to, "
                   "note) VALUES (?1, ?2, ?3, ?4, ?5, 'Opening balance')",
                   id, year_, student.opening->amount, student.opening->as_of, student.opening->covers_to));
    }
    for (const Paid& paid : student.payments)
      pay(id, paid);
    if (student.leaves_centre) {
      // Leaving is always dated on the same fixed day, whatever day a case takes its figures on.
      EXPECT_TRUE(set_student_active(*db_, id, false, year_, on("2026-07-01")));
    }
    return id;
  }

  void pay(std::int64_t student, const Paid& paid) {
    const std::optional<std::string> reason =
        paid.cancelled ? std::optional<std::string>("Entered twice") : std::nullopt;
    // Receipt numbers come from the fixture's own counter in a pattern of their own, apart from
    // the numbering under test; a cancelled payment reuses its paid time as its cancelled time.
    EXPECT_TRUE(db_->run(
        "INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at, "
        "cancelled_at, "
        "cancel_reason) VALUES (?1, ?2, ?3, 'cash', ?4, ?5, ?6, ?7)",
        student, paid.year == 0 ? year_ : paid.year, paid.amount, fmt::format("R-T-{:04}", ++receipts_),
        paid.at, reason ? std::optional<std::string>(paid.at) : std::nullopt, reason));
  }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
  std::int64_t year_ = 0;
  std::int64_t old_year_ = 0;
  std::int64_t teacher_ = 0;
  std::int64_t maths_ = 0;
  std::int64_t physics_ = 0;
  std::int64_t science_ = 0;
  std::int64_t english_ = 0;
  int receipts_ = 0;
};

TEST_F(FeeYear, ScheduleAndRowEdgeCases) {
  // Each case names its student, the day the figures are taken on, and the expected batch codes,
  // schedule lines and row text.
  struct Case {
    // The discount comes off from the last line backwards: 4000 removes the final 3000 and 1000 of
    // the third line, giving 3000, 3000, 2000 and fee 8000.
    NewStudent student;
    // today decides which lines are overdue, due today or not yet due, and which line is next; it
    // does not limit batch changes: when a batch is left later, the schedule already shows only
    // the remaining batch with today earlier.
    std::string today;
    std::string batches;
    // A carried balance without a cover date is listed before the plan lines even when dated
    // later, and plan lines of several batches due on the same day merge, as 3000 + 2000 = 5000
    // for the two quarterly batches.
    std::vector<std::string> lines;
    // In the row, fee is net of the discount, and paper is the fee of the lines a cover date
    // drops: covering the first two quarters gives paper 3000 + 3000 = 6000 and total 1500 + 6000
    // = 7500; a 10000 discount first takes the later lines' 6000, then 4000 of the paper, leaving
    // paper 2000 and total 0.
    std::string row;
  };
  const std::string on_track_from_june =
      "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 0 balance 12000 | overdue 0 now 0 since - | "
      "next 2026-06-15 3000 | onTrack";
  const std::vector<std::string> four_parts = {"2026-06-15 3000/0 notDue", "2026-09-15 3000/0 notDue",
                                               "2026-12-05 3000/0 notDue", "2027-02-05 3000/0 notDue"};
  // Admission after the first two quarterly dates puts 3000 + 3000 = 6000 on the admission day.
  // When admitted on a date where the other plan has a part due, both batches' moved parts and
  // that part merge: 6000 + 4000 + 3000 = 13000. A batch joined later moves only its own past
  // parts onto the change day, while the first batch's earlier part stays overdue on its own date.
  const Case cases[] = {
      {{.name = "Four equal parts", .batches = {maths_}},
       "2026-06-10",
       "M10",
       four_parts,
       on_track_from_june},
      {{.name = "Forty thirty thirty", .batches = {science_}},
       "2026-06-10",
       "S10",
       {"2026-06-15 4000/0 notDue", "2026-10-15 3000/0 notDue", "2027-01-15 3000/0 notDue"},
       "fee 10000 discount 0 opening 0 paper 0 | total 10000 paid 0 balance 10000 | overdue 0 now 0 since - "
       "| "
       "next 2026-06-15 4000 | onTrack"},
      {{.name = "Admitted on 1 Oct", .batches = {maths_}, .admitted = "2026-10-01"},
       "2026-10-01",
       "M10",
       {"2026-10-01 6000/0 dueToday", "2026-12-05 3000/0 notDue", "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 0 balance 12000 | overdue 0 now 6000 since "
       "2026-10-01 | next 2026-12-05 3000 | dueToday"},
      {{.name = "Joined a second batch on 1 Oct",
        .batches = {english_},
        .change = Change{"2026-10-01", {english_, maths_}}},
       "2026-10-02",
       "E10 M10",
       {"2026-07-01 2500/0 overdue", "2026-10-01 6000/0 overdue", "2026-12-01 2500/0 notDue",
        "2026-12-05 3000/0 notDue", "2027-02-05 3000/0 notDue"},
       "fee 17000 discount 0 opening 0 paper 0 | total 17000 paid 0 balance 17000 | overdue 8500 now 8500 "
       "since "
       "2026-07-01 | next 2026-12-01 2500 | overdue"},
      {{.name = "Moved parts meet a part due that day",
        .batches = {maths_, science_},
        .admitted = "2026-10-15"},
       "2026-10-15",
       "M10 S10",
       {"2026-10-15 13000/0 dueToday", "2026-12-05 3000/0 notDue", "2027-01-15 3000/0 notDue",
        "2027-02-05 3000/0 notDue"},
       "fee 22000 discount 0 opening 0 paper 0 | total 22000 paid 0 balance 22000 | overdue 0 now 13000 "
       "since "
       "2026-10-15 | next 2026-12-05 3000 | dueToday"},
      {{.name = "Two batches on the same dates", .batches = {maths_, physics_}},
       "2026-06-10",
       "M10 P10",
       {"2026-06-15 5000/0 notDue", "2026-09-15 5000/0 notDue", "2026-12-05 5000/0 notDue",
        "2027-02-05 5000/0 notDue"},
       "fee 20000 discount 0 opening 0 paper 0 | total 20000 paid 0 balance 20000 | overdue 0 now 0 since - "
       "| "
       "next 2026-06-15 5000 | onTrack"},
      {{.name = "Left a batch", .batches = {maths_, physics_}, .change = Change{"2026-07-01", {maths_}}},
       "2026-06-10",
       "M10",
       four_parts,
       on_track_from_june},
      {{.name = "Discount from the last line back", .batches = {maths_}, .discount = 4000},
       "2026-06-10",
       "M10",
       {"2026-06-15 3000/0 notDue", "2026-09-15 3000/0 notDue", "2026-12-05 2000/0 notDue"},
       "fee 8000 discount 4000 opening 0 paper 0 | total 8000 paid 0 balance 8000 | overdue 0 now 0 since - "
       "| "
       "next 2026-06-15 3000 | onTrack"},
      {{.name = "Discount beyond the lines cuts paper",
        .batches = {maths_},
        .discount = 10000,
        .opening = OpeningBalance{0, "2026-09-30", "2026-09-30"}},
       "2026-10-01",
       "M10",
       {},
       "fee 2000 discount 10000 opening 0 paper 2000 | total 0 paid 0 balance 0 | overdue 0 now 0 since - | "
       "next "
       "- 0 | noFee"},
      {{.name = "Paper up to 30 Sep",
        .batches = {maths_},
        .opening = OpeningBalance{1500, "2026-09-30", "2026-09-30"}},
       "2026-10-01",
       "M10",
       {"2026-09-30 1500/0 overdue (Opening balance)", "2026-12-05 3000/0 notDue",
        "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 1500 paper 6000 | total 7500 paid 0 balance 7500 | overdue 1500 now "
       "1500 "
       "since 2026-09-30 | next 2026-12-05 3000 | overdue"},
      {{.name = "Paper with nothing owed",
        .batches = {maths_},
        .opening = OpeningBalance{0, "2026-09-30", "2026-09-30"}},
       "2026-06-10",
       "M10",
       {"2026-12-05 3000/0 notDue", "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 0 paper 6000 | total 6000 paid 0 balance 6000 | overdue 0 now 0 since - "
       "| "
       "next 2026-12-05 3000 | onTrack"},
      {{.name = "Carried balance dated later comes first",
        .batches = {maths_},
        .opening = OpeningBalance{2000, "2026-11-01", std::nullopt},
        .payments = {{.amount = 2500}}},
       "2026-10-01",
       "M10",
       {"2026-11-01 2000/2000 paid (Opening balance)", "2026-06-15 3000/500 overdue",
        "2026-09-15 3000/0 overdue", "2026-12-05 3000/0 notDue", "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 2000 paper 0 | total 14000 paid 2500 balance 11500 | overdue 5500 now "
       "5500 "
       "since 2026-06-15 | next 2026-12-05 3000 | overdue"},
      {{.name = "Cancelled payment counts nowhere",
        .batches = {maths_},
        .payments = {{.amount = 3000, .cancelled = true}, {.amount = 1000}}},
       "2026-06-10",
       "M10",
       {"2026-06-15 3000/1000 partPaid", "2026-09-15 3000/0 notDue", "2026-12-05 3000/0 notDue",
        "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 1000 balance 11000 | overdue 0 now 0 since "
       "- | "
       "next 2026-06-15 2000 | onTrack"},
      {{.name = "Paid exactly the total", .batches = {maths_}, .payments = {{.amount = 12000}}},
       "2026-10-01",
       "M10",
       {"2026-06-15 3000/3000 paid", "2026-09-15 3000/3000 paid", "2026-12-05 3000/3000 paid",
        "2027-02-05 3000/3000 paid"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 12000 balance 0 | overdue 0 now 0 since - "
       "| "
       "next - 0 | paidInFull"},
      {{.name = "Paid beyond the total",
        .batches = {maths_},
        .payments = {{.amount = 9000}, {.amount = 6000}}},
       "2026-10-01",
       "M10",
       {"2026-06-15 3000/3000 paid", "2026-09-15 3000/3000 paid", "2026-12-05 3000/3000 paid",
        "2027-02-05 3000/3000 paid"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 12000 balance 0 | overdue 0 now 0 since - "
       "| "
       "next - 0 | paidInFull"},
      {{.name = "Paid before any due date", .batches = {maths_}, .payments = {{.amount = 3500}}},
       "2026-06-10",
       "M10",
       {"2026-06-15 3000/3000 paid", "2026-09-15 3000/500 partPaid", "2026-12-05 3000/0 notDue",
        "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 3500 balance 8500 | overdue 0 now 0 since "
       "- | "
       "next 2026-09-15 2500 | onTrack"},
      {{.name = "Part paid on the day it is due", .batches = {maths_}, .payments = {{.amount = 1000}}},
       "2026-06-15",
       "M10",
       {"2026-06-15 3000/1000 dueToday", "2026-09-15 3000/0 notDue", "2026-12-05 3000/0 notDue",
        "2027-02-05 3000/0 notDue"},
       "fee 12000 discount 0 opening 0 paper 0 | total 12000 paid 1000 balance 11000 | overdue 0 now 2000 "
       "since "
       "2026-06-15 | next 2026-09-15 3000 | dueToday"},
      {{.name = "In no batch"},
       "2026-06-10",
       "",
       {},
       "fee 0 discount 0 opening 0 paper 0 | total 0 paid 0 balance 0 | overdue 0 now 0 since - | next - 0 | "
       "noFee"},
  };
  // Payments fill lines in schedule order after cancelled ones are dropped: 3500 pays the first
  // 3000 and 500 of the next; with a carried balance listed first, 2500 clears its 2000 and then
  // 500 of the first plan line; payments beyond the total show only the 12000 the lines take,
  // balance 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.student.name);
    // The cases share one database, each with a new student of its own.
    const std::int64_t id = add(c.student);
    auto student = fee_student(*db_, id);
    ASSERT_TRUE(student) << student.error().text();
    // A line still owing after its due date is overdue, and on its due date it is dueToday even
    // when part paid; partPaid appears only before the due date. dueNow is overdue plus what falls
    // due today, and next is the first line after today with its unpaid remainder, such as 2000
    // when 1000 of a 3000 line is paid.
    auto schedule = fee_schedule(*db_, *student, id, year_, on(c.today));
    ASSERT_TRUE(schedule) << schedule.error().text();
    EXPECT_EQ(batches_text(*schedule), c.batches);
    EXPECT_EQ(lines_text(*schedule), c.lines);
    // fee_row starts again from the bare id, so it must reach the same figures as the schedule
    // built above.
    auto row = fee_row(*db_, id, year_, on(c.today));
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row_text(*row), c.row);
    EXPECT_EQ(row->name, c.student.name);
  }
}

TEST_F(FeeYear, AStudentIdWithoutAStudentIsGone) {
  // An unknown id gives an error, not an empty row.
  auto row = fee_row(*db_, 999, year_, on("2026-06-10"));
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().message(), "That student no longer exists.");
}

// The rows the year's list must give: each student's own fee_row, kept when active or owing, most
// behind first, then by lower-cased name; the student query has no order, so ties go by id.
std::vector<FeeRow> rows_one_by_one(db::Db& db, std::int64_t year_id, Date today) {
  std::vector<std::int64_t> ids;
  // Takes students in a batch of this year that they have not left, or with an opening balance or
  // any payment in this year, cancelled or not; a payment in another year alone does not qualify.
  auto q = db.query(
      "SELECT DISTINCT s.id FROM students s LEFT JOIN batch_students bs ON bs.student_id = s.id AND "
      "bs.left_on IS "
      "NULL LEFT JOIN batches b ON b.id = bs.batch_id AND b.academic_year_id = ?1 WHERE b.id IS NOT NULL OR "
      "EXISTS "
      "(SELECT 1 FROM opening_balances o WHERE o.student_id = s.id AND o.academic_year_id = ?1) OR EXISTS "
      "(SELECT "
      "1 FROM payments p WHERE p.student_id = s.id AND p.academic_year_id = ?1)",
      year_id);
  while (*q->next())
    ids.push_back(q->int64(0));
  // Sorting the ids first fixes the order that the stable sort below keeps when every key ties.
  std::ranges::sort(ids);
  std::vector<FeeRow> rows;
  for (std::int64_t id : ids) {
    auto row = fee_row(db, id, year_id, today);
    EXPECT_TRUE(row) << row.error().text();
    // A student is dropped only when inactive and owing nothing.
    if (row && (row->active || row->balance > 0)) rows.push_back(*row);
  }
  std::ranges::stable_sort(rows, [](const FeeRow& a, const FeeRow& b) {
    // Higher status values come first, then larger overdue, then the lower-cased name.
    if (a.status != b.status) return a.status > b.status;
    if (a.overdue != b.overdue) return a.overdue > b.overdue;
    return lower_case(a.name) < lower_case(b.name);
  });
  return rows;
}

std::vector<std::string> names(const std::vector<FeeRow>& rows) {
  std::vector<std::string> out;
  for (const FeeRow& row : rows)
    out.push_back(row.name);
  return out;
}

TEST_F(FeeYear, YearListKeepsActiveOrOwingStudentsMostBehindFirst) {
  add({.name = "Zara", .batches = {maths_}});
  add({.name = "ammu", .batches = {maths_}, .payments = {{.amount = 3000, .at = "2026-07-01T10:00:00"}}});
  add({.name = "Balu", .batches = {maths_}, .payments = {{.amount = 3000, .at = "2026-06-30T18:00:00"}}});
  add({.name = "Chitra", .batches = {maths_}, .leaves_centre = true});
  add({.name = "Devi",
       .batches = {maths_},
       .payments = {{.amount = 12000, .at = "2026-06-20T10:00:00"}},
       .leaves_centre = true});
  // With no batch, opening balance or payment this year, this student is not in the list at all.
  add({.name = "Eby"});
  // A cancelled payment alone still brings its student in, as an active row with no fee.
  add({.name = "Fathima", .payments = {{.amount = 500, .cancelled = true, .at = "2026-07-01T11:00:00"}}});
  add({.name = "Gopi", .opening = OpeningBalance{500, "2026-06-01", std::nullopt}});
  // A payment only in the archived year keeps this student out.
  add({.name = "Hari", .payments = {{.amount = 700, .at = "2025-07-01T10:00:00", .year = old_year_}}});
  const Date today = on("2026-07-01");

  auto rows = year_fee_rows(*db_, year_, today);
  ASSERT_TRUE(rows) << rows.error().text();
  // The two students 3000 behind come first, ordered by lower-cased name, then the 500 opening,
  // then the two on track, where a lower-case name sorts among capitalised ones by its folded
  // form, then the no-fee row. The leaver who paid in full drops out while the leaver still owing
  // stays.
  EXPECT_EQ(names(*rows), (std::vector<std::string>{"Chitra", "Zara", "Gopi", "ammu", "Balu", "Fathima"}));

  auto totals = fee_totals(*db_, year_, *rows, today);
  ASSERT_TRUE(totals) << totals.error().text();
  // The year's collections are 3000 + 3000 + 12000 = 18000, counting the paid-up leaver missing
  // from the rows but neither the cancelled payment nor the other year's; today holds the one 3000
  // paid that day; overdue is 3000 + 3000 + 500 = 6500 across three students.
  EXPECT_EQ(*totals, (FeeTotals{.collected_year = 18000,
                                .collected_today = 3000,
                                .overdue_amount = 6500,
                                .students_behind = 3,
                                .payments_today = 1}));
}

TEST_F(FeeYear, YearListEqualsEachStudentsOwnRowInOrder) {
  // Names repeated in other cases and scripts, discounts, openings with and without cover dates,
  // late admissions, batch changes, leavers and stray payments give the list every kind of row.
  const std::vector<NewStudent> students = {
      {.name = "Anu", .batches = {maths_}},
      {.name = "anu", .batches = {maths_}, .phone = "9847000001"},
      {.name = "Anu", .batches = {maths_}, .phone = "9847000002"},
      {.name = "അനു", .batches = {maths_, physics_}},
      {.name = "ബാലു", .batches = {science_}, .discount = 2500},
      {.name = "Émile", .batches = {english_, science_}, .payments = {{.amount = 4000}}},
      {.name = "Beena", .batches = {maths_}, .discount = 12000},
      {.name = "Chacko", .batches = {maths_}, .opening = OpeningBalance{1500, "2026-09-30", "2026-09-30"}},
      {.name = "Dileep", .batches = {physics_}, .opening = OpeningBalance{0, "2026-09-30", "2026-09-30"}},
      {.name = "Elsa", .batches = {science_}, .opening = OpeningBalance{4000, "2026-06-01", std::nullopt}},
      {.name = "Farhan", .batches = {maths_}, .admitted = "2026-10-01"},
      {.name = "Geetha", .batches = {english_}, .change = Change{"2026-10-20", {english_, maths_, physics_}}},
      {.name = "Hashim", .batches = {maths_, science_}, .change = Change{"2026-08-01", {science_}}},
      {.name = "Indu", .batches = {maths_}, .leaves_centre = true},
      {.name = "Jiji", .batches = {maths_}, .payments = {{.amount = 12000}}, .leaves_centre = true},
      {.name = "Kiran",
       .batches = {physics_},
       .opening = OpeningBalance{800, "2026-06-01", std::nullopt},
       .payments = {{.amount = 8800}},
       .leaves_centre = true},
      {.name = "Lakshmi",
       .batches = {maths_},
       .payments = {{.amount = 6000, .cancelled = true}, {.amount = 2000}, {.amount = 1000}}},
      {.name = "Manoj", .payments = {{.amount = 300}}},
      {.name = "Nisha", .payments = {{.amount = 300, .cancelled = true}}},
      {.name = "Omana", .payments = {{.amount = 300, .year = old_year_}}},
      {.name = "Paul", .opening = OpeningBalance{2000, "2026-06-01", std::nullopt}, .leaves_centre = true},
      {.name = "Quincy"},
      {.name = "Rafi", .batches = {maths_, physics_}, .payments = {{.amount = 5000}}},
      {.name = "rafi", .batches = {maths_, physics_}, .payments = {{.amount = 5000}}, .phone = "9847000003"},
  };
  for (const NewStudent& student : students)
    add(student);
  // The days run from the year's start through due dates and a change day to its last day, so
  // statuses and order differ between them.
  for (const char* day : {"2026-06-01", "2026-06-15", "2026-09-16", "2026-10-20", "2027-03-31"}) {
    SCOPED_TRACE(day);
    auto rows = year_fee_rows(*db_, year_, on(day));
    ASSERT_TRUE(rows) << rows.error().text();
    const std::vector<FeeRow> want = rows_one_by_one(*db_, year_, on(day));
    // Comparing names first makes an ordering mismatch readable before the full rows are compared.
    EXPECT_EQ(names(*rows), names(want));
    EXPECT_EQ(*rows, want);
    // At least 20 of the 24 students must appear, so a list that is empty or nearly empty fails
    // even when the reference is just as thin.
    EXPECT_GE(rows->size(), 20u);
  }
}

// Amounts no screen allows, as a restored or hand-edited database can hold them.
TEST_F(FeeYear, HugeAmountsFailRatherThanWrap) {
  struct Case {
    const char* name;
    std::optional<OpeningBalance> opening;
    std::vector<Paid> payments;
    std::string want;  // the row's balance, or the error it ends with
  };
  // The largest amount plus the batch's 12000 can't be added, so the row fails with an error
  // naming the student.
  const OpeningBalance largest{kMaxAmount, "2026-06-01", std::nullopt};
  // Two payments of half plus one together pass the largest by one; one payment of the largest
  // counts only up to the 12000 total, leaving 0; an opening of the largest minus 12000 adds up to
  // exactly the largest and fits.
  const Case cases[] = {
      {"Asha", largest, {}, "The fee figures of Asha are too large to add up."},
      {"Binu",
       std::nullopt,
       {{.amount = kMaxAmount / 2 + 1}, {.amount = kMaxAmount / 2 + 1}},
       "integer overflow"},
      {"Chinnu", std::nullopt, {{.amount = kMaxAmount}}, "balance 0"},
      {"Dinu",
       OpeningBalance{kMaxAmount - 12000, "2026-06-01", std::nullopt},
       {},
       fmt::format("balance {}", kMaxAmount)},
  };
  const Date today = on("2026-07-01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t id =
        add({.name = c.name, .batches = {maths_}, .opening = c.opening, .payments = c.payments});
    auto row = fee_row(*db_, id, year_, today);
    // The year list must reach the same outcome as the single row: the same error, or a list
    // holding an equal row.
    auto rows = year_fee_rows(*db_, year_, today);
    if (c.want.starts_with("balance")) {
      ASSERT_TRUE(row) << row.error().text();
      EXPECT_EQ(fmt::format("balance {}", row->balance), c.want);
      ASSERT_TRUE(rows) << rows.error().text();
      EXPECT_THAT(*rows, ::testing::Contains(*row));
    } else {
      ASSERT_FALSE(row);
      EXPECT_THAT(row.error().text(), HasSubstr(c.want));
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error(), row.error());
    }
    // The next case's year list must not meet this one's figures.
    ASSERT_TRUE(db_->run("DELETE FROM payments WHERE student_id = ?1", id));
    // Left in place, this case's opening balance would reach the next case's year list.
    ASSERT_TRUE(db_->run("DELETE FROM opening_balances WHERE student_id = ?1", id));
  }
}

TEST_F(FeeYear, TotalsOfHugeAmountsFailRatherThanWrap) {
  // Two of these add up to one past the largest.
  const std::int64_t half = kMaxAmount / 2 + 1;
  add({.name = "Asha", .opening = OpeningBalance{half, "2026-06-01", std::nullopt}});
  add({.name = "Binu", .opening = OpeningBalance{half, "2026-06-01", std::nullopt}});
  const Date today = on("2026-07-01");
  auto rows = year_fee_rows(*db_, year_, today);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  // Each row alone holds its half as overdue, since the opening's date has passed.
  EXPECT_EQ(rows->front().overdue, half);
  auto overdue = fee_totals(*db_, year_, *rows, today);
  ASSERT_FALSE(overdue);
  EXPECT_EQ(overdue.error().text(), "The overdue fees are too large to add up.");

  // Each student's payments fit, the year's together do not.
  add({.name = "Chinnu", .payments = {{.amount = half}}});
  add({.name = "Dinu", .payments = {{.amount = half}}});
  // With no rows passed, the failure can only come from the year's collected payments, which
  // fee_totals reads from the database.
  auto collected = fee_totals(*db_, year_, {}, today);
  ASSERT_FALSE(collected);
  EXPECT_THAT(collected.error().text(), HasSubstr("integer overflow"));
}

TEST_F(FeeYear, RecordsAreWrittenWithEveryFieldInOrder) {
  // The quotes in the name check that the JSON writer escapes them.
  const std::int64_t id = add(
      {.name = "Anu \"A\"", .batches = {maths_}, .opening = OpeningBalance{500, "2026-06-01", std::nullopt}});
  auto student = fee_student(*db_, id);
  ASSERT_TRUE(student);
  auto schedule = fee_schedule(*db_, *student, id, year_, on("2026-06-15"));
  ASSERT_TRUE(schedule);
  // fee_summary builds the row from the schedule already made, so both describe the same figures.
  auto row = fee_summary(*student, id, *schedule, on("2026-06-15"));
  ASSERT_TRUE(row);
  auto json = [](const auto& record) {
    JsonWriter out;
    write_json(out, record);
    return out.take();
  };
  // Each record's keys come in a fixed order, which the whole strings pin down; the batch name is
  // formed from the class and the subject.
  EXPECT_EQ(json(schedule->batches.at(0)),
            R"({"code":"M10","name":"Class 10 · Maths","fee":12000,"plan":"4 instalments"})");
  // The opening, due before today, is overdue and is listed before the plan line due today.
  EXPECT_EQ(json(schedule->lines.at(0)),
            R"({"due":"2026-06-01","amount":500,"paid":0,"status":"overdue","note":"Opening balance"})");
  EXPECT_EQ(json(schedule->lines.at(1)),
            R"({"due":"2026-06-15","amount":3000,"paid":0,"status":"dueToday","note":null})");
  // The total is 12000 + 500 = 12500, and dueNow 3500 is the overdue 500 plus the 3000 due today.
  EXPECT_EQ(
      json(*row),
      fmt::format(R"({{"studentId":{},"name":"Anu \"A\"","class":"10","parentName":"Ravi",)"
                  R"("parentPhone":"9847012345","msgLang":null,"active":true,"yearlyFee":12000,"discount":0,)"
                  R"("opening":500,"paper":0,"total":12500,"paid":0,"balance":12500,"overdue":500,)"
                  R"("dueNow":3500,"dueSince":"2026-06-01","nextDue":"2026-09-15","nextAmount":3000,)"
                  R"("status":"overdue"}})",
                  id));
  // Distinct values 1 to 5 show that each field lands on its own key.
  EXPECT_EQ(
      json(FeeTotals{1, 2, 3, 4, 5}),
      R"({"collectedYear":1,"collectedToday":2,"overdueAmount":3,"studentsBehind":4,"paymentsToday":5})");
  // Each status maps to the fixed name that the JSON uses.
  const std::pair<InstalmentStatus, const char*> line_names[] = {{InstalmentStatus::Paid, "paid"},
                                                                 {InstalmentStatus::PartPaid, "partPaid"},
                                                                 {InstalmentStatus::Overdue, "overdue"},
                                                                 {InstalmentStatus::DueToday, "dueToday"},
                                                                 {InstalmentStatus::NotDue, "notDue"}};
  for (const auto& [status, name] : line_names)
    EXPECT_EQ(status_name(status), name);
  const std::pair<FeeStatus, const char*> row_names[] = {{FeeStatus::NoFee, "noFee"},
                                                         {FeeStatus::PaidInFull, "paidInFull"},
                                                         {FeeStatus::OnTrack, "onTrack"},
                                                         {FeeStatus::DueToday, "dueToday"},
                                                         {FeeStatus::Overdue, "overdue"}};
  for (const auto& [status, name] : row_names)
    EXPECT_EQ(status_name(status), name);
}

// The dashboard's totals skip the rows' texts and order and take the year's collections from each
// student's sum; they must be the totals of the rows, on every day of the year, through discounts,
// paper-covered openings, batch changes, leavers with and without money, cancelled and other years'
// payments, and figures too large to add up.
TEST_F(FeeYear, TotalsWithoutTheRowsAreTheRowsTotals) {
  const std::vector<NewStudent> students = {
      {.name = "Anu", .batches = {maths_}, .payments = {{.amount = 3000, .at = "2026-09-16T10:00:00"}}},
      {.name = "ബാലു", .batches = {science_}, .discount = 2500},
      {.name = "Beena", .batches = {maths_}, .discount = 12000},
      {.name = "Chacko", .batches = {maths_}, .opening = OpeningBalance{1500, "2026-09-30", "2026-09-30"}},
      {.name = "Farhan", .batches = {maths_}, .admitted = "2026-10-01"},
      {.name = "Geetha", .batches = {english_}, .change = Change{"2026-10-20", {english_, maths_, physics_}}},
      {.name = "Hashim", .batches = {maths_, science_}, .change = Change{"2026-08-01", {science_}}},
      {.name = "Indu", .batches = {maths_}, .leaves_centre = true},
      {.name = "Jiji", .batches = {maths_}, .payments = {{.amount = 12000}}, .leaves_centre = true},
      {.name = "Lakshmi",
       .batches = {maths_},
       .payments = {{.amount = 6000, .cancelled = true}, {.amount = 2000}, {.amount = 1000}}},
      {.name = "Nisha", .payments = {{.amount = 300, .cancelled = true}}},
      {.name = "Omana", .payments = {{.amount = 300, .year = old_year_}}},
      {.name = "Paul", .opening = OpeningBalance{2000, "2026-06-01", std::nullopt}, .leaves_centre = true},
      {.name = "Quincy"},
  };
  for (const NewStudent& student : students)
    add(student);
  // The two ways must fail alike or agree: when the rows fail, year_fee_totals must fail with the
  // same error; otherwise it must equal fee_totals over the rows, in value or error. An ASSERT
  // here only leaves the lambda, so the remaining days are still checked.
  auto both_ways = [&](const char* day) {
    SCOPED_TRACE(day);
    auto rows = year_fee_rows(*db_, year_, on(day));
    auto without = year_fee_totals(*db_, year_, on(day));
    if (!rows) {
      ASSERT_FALSE(without);
      EXPECT_EQ(without.error(), rows.error());
      return;
    }
    auto totals = fee_totals(*db_, year_, *rows, on(day));
    ASSERT_EQ(without.has_value(), totals.has_value());
    if (totals) {
      EXPECT_EQ(*without, *totals);
    } else {
      EXPECT_EQ(without.error(), totals.error());
    }
  };
  for (const char* day : {"2026-06-01", "2026-06-15", "2026-09-16", "2026-10-20", "2027-03-31"})
    both_ways(day);
  // Makes sure the data leaves several students behind, so the comparisons above cover overdue
  // figures.
  EXPECT_GT(year_fee_totals(*db_, year_, on("2026-10-20"))->students_behind, 3);

  const std::int64_t huge =
      add({.name = "Asha", .opening = OpeningBalance{kMaxAmount, "2026-06-01", std::nullopt}});
  both_ways("2026-07-01");  // the row can't be added up: its error names the student
  ASSERT_TRUE(
      db_->run("UPDATE opening_balances SET amount = ?1 WHERE student_id = ?2", kMaxAmount / 2 + 1, huge));
  add({.name = "Binu", .opening = OpeningBalance{kMaxAmount / 2 + 1, "2026-06-01", std::nullopt}});
  both_ways("2026-07-01");  // each row adds up, their overdue together does not

  // The year's collections come from the students' sums: each student's fit, the year's together do not.
  ASSERT_TRUE(db_->run("DELETE FROM opening_balances WHERE amount = ?1", kMaxAmount / 2 + 1));
  // Students with no batch and one half-size payment each: each sum fits alone, the year's sum
  // does not.
  add({.name = "Chinnu", .payments = {{.amount = kMaxAmount / 2 + 1}}});
  add({.name = "Dinu", .payments = {{.amount = kMaxAmount / 2 + 1}}});
  both_ways("2026-07-01");
  const auto collected = year_fee_totals(*db_, year_, on("2026-07-01"));
  ASSERT_FALSE(collected);
  EXPECT_THAT(collected.error().text(), HasSubstr("integer overflow"));
}

}  // namespace
}  // namespace quorva
