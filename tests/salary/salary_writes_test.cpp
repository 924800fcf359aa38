// Leave, advances and paid marks: each write's checks, its row and its audit row; a refused call
// changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "salary/advances.hpp"
#include "salary/leave.hpp"
#include "salary/paid_marks.hpp"
#include "salary/salary_fixture.hpp"

namespace quorva {
namespace {

using test::on;

// Adds two readers that show what a write changed. snapshot supports whole-state comparison before
// and after a refused call, and last_audit reads the newest audit row.
class SalaryWrites : public test::SalaryDb {
 protected:
  // Every row of the three tables and the audit log's actions and details, to show what a call changed.
  std::string snapshot() {
    std::string out;
    // Each query joins its columns with ||, which gives NULL if any part is NULL, so coalesce
    // turns each nullable column into '-'. The "|" line after each table keeps rows of one table
    // from reading as rows of the next.
    for (const char* sql :
         {"SELECT coalesce(teacher_id, '-') || '/' || coalesce(staff_id, '-') || ' ' || date FROM "
          "unpaid_leave "
          "ORDER BY 1",
          "SELECT id || ' ' || amount || ' ' || given_on || ' ' || coalesce(note, '-') FROM salary_advances",
          "SELECT id || ' ' || month || ' ' || net || ' ' || coalesce(paid_at, '-') FROM salary_payments",
          "SELECT action || ' ' || coalesce(entity, '-') || ' ' || coalesce(detail, '-') FROM audit_log"}) {
      auto q = db().query(sql).value();
      while (q.next().value())
        out += q.text(0) + "\n";
      out += "|\n";
    }
    return out;
  }
  // Newest means highest id. An empty audit log gives an empty string.
  std::string last_audit() {
    return db()
        .one_text(
            "SELECT action || ' ' || coalesce(entity, '-') || ' ' || coalesce(detail, '-') FROM audit_log "
            "ORDER BY id DESC LIMIT 1")
        ->value_or("");
  }
};

// The date is trimmed and zero-padded before use, so " 2026-06-05 " and "2026-6-5" name one day.
// Marking that day again adds no second leave row but still writes a second audit row.
TEST_F(SalaryWrites, LeaveMarksAndClearsDaysWithAnAuditRowEachTime) {
  const auto s = staff("Asha", 15000);
  const Date today = on("2026-06-01");
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, " 2026-06-05 ", true, today));
  EXPECT_EQ(last_audit(), R"(salary.leave - {"date":"2026-06-05","id":1,"kind":"staff"})");
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, "2026-6-5", true, today));  // the same day, padded
  EXPECT_EQ(count("SELECT count(*) FROM unpaid_leave"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'salary.leave'"), 2);
  // Teachers and staff number their ids separately, so both first rows get id 1. The next call
  // shows that leave is told apart by kind as well as id.
  const auto t = teacher("Meera", "per_hour", 300);  // leave is kept for every pay type
  ASSERT_EQ(t, s);
  ASSERT_TRUE(set_leave(db(), Kind::Teacher, t, "2026-06-05", true, today));  // another person, same id
  EXPECT_EQ(count("SELECT count(*) FROM unpaid_leave"), 2);
  // Clearing a day that was never marked succeeds and still writes a salary.leave_clear audit row,
  // as the last_audit check below shows.
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, "2026-06-05", false, today));
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, "2026-06-06", false, today));  // not marked: no error
  EXPECT_EQ(last_audit(), R"(salary.leave_clear - {"date":"2026-06-06","id":1,"kind":"staff"})");
  EXPECT_EQ(count("SELECT count(*) FROM unpaid_leave WHERE staff_id IS NOT NULL"), 0);
  // 2026-06-01 plus 60 days is 2026-07-31 (29 days to June 30, then 31 in July), so the last
  // allowed day is accepted. 2026-08-01, day 61, is refused in the next test. A past date has no
  // such limit.
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, "2026-07-31", true, today));  // today + 60
  ASSERT_TRUE(set_leave(db(), Kind::Staff, s, "2020-01-15", true, today));
}

TEST_F(SalaryWrites, RefusedLeaveChangesNothing) {
  const auto s = staff("Asha", 15000);
  // May is recorded as paid for Asha, so any of her May days is locked. Binu's May row is stored
  // with no paid_at.
  payment(Kind::Staff, s, "2026-05", 15000, 0);
  const auto unpaid_row = staff("Binu", 9000);
  payment(Kind::Staff, unpaid_row, "2026-05", 9000, 0, std::nullopt);
  const Date today = on("2026-06-01");
  struct Case {
    const char* name;
    std::int64_t id;
    const char* date;
    bool on;
    std::string error;
  };
  // Every form that can't be read as a real day ("05/06/2026", 30 February, empty) gets the same
  // date message. "nobody" asks for staff id 999, which doesn't exist.
  const Case cases[] = {
      {"not a date", s, "05/06/2026", true, "date: Enter the date."},
      {"no such day", s, "2026-02-30", true, "date: Enter the date."},
      {"empty", s, "", true, "date: Enter the date."},
      {"past the limit", s, "2026-08-01", true, "date: Pick a date within the next two months."},
      {"nobody", 999, "2026-06-05", true, "That person no longer exists."},
      {"a paid month refuses marking", s, "2026-05-20", true,
       "That month's salary is already paid. Undo the payment first to change leave."},
      {"and clearing", s, "2026-05-20", false,
       "That month's salary is already paid. Undo the payment first to change leave."},
  };
  // One snapshot serves every case. A refused call that left any row or audit entry would fail
  // under that case's trace.
  const std::string before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = set_leave(db(), Kind::Staff, c.id, c.date, c.on, today);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(snapshot(), before);
  }
  // A payment row without paid_at is no paid month.
  EXPECT_TRUE(set_leave(db(), Kind::Staff, unpaid_row, "2026-05-20", true, today));
}

// The answer is the stored row: the date is trimmed and padded, the note is trimmed with its inner
// run of spaces cut to one, and the name is filled in from the teacher. 1 is the smallest amount
// accepted.
TEST_F(SalaryWrites, AnAdvanceIsAnsweredAsStoredWithItsAuditRow) {
  const auto t = teacher("Meera", "monthly", 20000);
  const AdvanceInput input{
      .kind = Kind::Teacher, .id = t, .amount = 1, .date = " 2026-6-5 ", .note = "  first   part  "};
  const Advance added = add_advance(db(), input, on("2026-06-05")).value();
  EXPECT_EQ(added, (Advance{.id = 1,
                            .kind = Kind::Teacher,
                            .person_id = t,
                            .name = "Meera",
                            .amount = 1,
                            .given_on = "2026-06-05",
                            .note = "first part"}));
  EXPECT_EQ(month_advances(db(), "2026-06").value(), std::vector<Advance>{added});
  // The audit row names the salary_advance entity and keeps the amount and date, but not the note.
  EXPECT_EQ(last_audit(), R"(salary.advance salary_advance {"amount":1,"date":"2026-06-05"})");
  // 10000000 is the largest amount accepted; 10000001 is refused below. A note of only spaces is
  // stored as no note.
  const AdvanceInput blank_note{
      .kind = Kind::Teacher, .id = t, .amount = 10000000, .date = "2026-06-01", .note = "   "};
  EXPECT_EQ(add_advance(db(), blank_note, on("2026-06-05")).value().note, std::nullopt);
}

// An empty input reports all three problems, joined by "; " in the order person, amount, date.
// Each other case reports only its own field.
TEST_F(SalaryWrites, RefusedAdvancesReportEveryProblemAndStoreNothing) {
  const auto t = teacher("Meera", "monthly", 20000);
  const Date today = on("2026-06-05");
  struct Case {
    const char* name;
    AdvanceInput input;
    std::string error;
  };
  // A note of 101 characters is refused.
  const std::string long_note(101, 'x');
  // "nobody with that id" asks for staff with the teacher's id. No staff row exists, so the person
  // is unknown even though the id is in use.
  const Case cases[] = {
      {"nothing filled in", AdvanceInput{},
       "person: Choose who the advance is for.; amount: Enter the amount (₹1 to ₹1,00,00,000).; date: Enter "
       "the "
       "date given."},
      {"nobody with that id",
       {Kind::Staff, t, 500, "2026-06-01", std::nullopt},
       "person: Choose who the advance is for."},
      {"too much",
       {Kind::Teacher, t, 10000001, "2026-06-01", std::nullopt},
       "amount: Enter the amount (₹1 to ₹1,00,00,000)."},
      {"negative",
       {Kind::Teacher, t, -5, "2026-06-01", std::nullopt},
       "amount: Enter the amount (₹1 to ₹1,00,00,000)."},
      {"tomorrow",
       {Kind::Teacher, t, 500, "2026-06-06", std::nullopt},
       "date: The date can't be in the future."},
      {"no such day", {Kind::Teacher, t, 500, "2026-02-30", std::nullopt}, "date: Enter the date given."},
      {"long note",
       {Kind::Teacher, t, 500, "2026-06-01", long_note},
       "note: Keep the note under 100 characters."},
  };
  const std::string before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = add_advance(db(), c.input, today);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(snapshot(), before);
  }
}

// Advances total 1000 + 500 = 1500, and the two paid months took back 400 + 200 = 600. Removing
// the 1000 advance would leave 500, less than 600, so it is refused. Removing the 500 advance
// leaves 1000, which still covers 600.
TEST_F(SalaryWrites, AnAdvanceGoesOnlyWhileOtherAdvancesCoverWhatSalariesTookBack) {
  const auto t = teacher("Meera", "monthly", 20000);
  advance(Kind::Teacher, t, 1000, "2026-04-01");
  advance(Kind::Teacher, t, 500, "2026-04-02");
  payment(Kind::Teacher, t, "2026-04", 20000, 400);
  payment(Kind::Teacher, t, "2026-05", 20000, 200);  // another month's payment counts too
  const std::string before = snapshot();
  EXPECT_EQ(delete_advance(db(), 1).error().message(),
            "A paid salary already took this advance back, so it can't be removed.");
  EXPECT_EQ(snapshot(), before);
  // An unknown id gives the same message as an advance that has already been deleted, as checked
  // again below.
  EXPECT_EQ(delete_advance(db(), 99).error().message(), "That advance no longer exists.");
  ASSERT_TRUE(delete_advance(db(), 2));
  EXPECT_EQ(last_audit(), R"(salary.advance_delete - {"amount":500,"date":"2026-04-02"})");
  EXPECT_EQ(count("SELECT count(*) FROM salary_advances"), 1);
  EXPECT_EQ(delete_advance(db(), 2).error().message(), "That advance no longer exists.");
}

// A per_class rate of 500 with one session gives a net of 500. The audit row's entity_id must be
// the id of the new payment row.
TEST_F(SalaryWrites, MarkingPaidFreezesTheLineAndUndoingWorksItOutAgain) {
  const auto t = teacher("Meera", "per_class", 500);
  session(t, "2026-06-02");
  const Date today = on("2026-06-15");
  const SalaryLine paid = mark_paid(db(), Kind::Teacher, t, "2026-06", today).value();
  ASSERT_TRUE(paid.paid);
  EXPECT_EQ(paid.net, 500);
  EXPECT_EQ(last_audit(), R"(salary.paid salary_payment {"month":"2026-06","name":"Meera","net":500})");
  EXPECT_EQ(count("SELECT entity_id FROM audit_log ORDER BY id DESC LIMIT 1"), paid.paid->id);

  // None of these refusals may write: the month is already paid, "2026-6" is not taken as a month
  // even though loose dates are, July has not started on June 15, and May was never paid.
  const std::string before = snapshot();
  EXPECT_EQ(mark_paid(db(), Kind::Teacher, t, "2026-06", today).error().message(),
            "Meera's salary for this month is already marked paid.");
  EXPECT_EQ(mark_paid(db(), Kind::Teacher, t, "2026-6", today).error().message(), "Pick a month.");
  EXPECT_EQ(mark_paid(db(), Kind::Teacher, t, "2026-07", today).error().message(),
            "That month hasn't started yet.");
  EXPECT_EQ(unmark_paid(db(), Kind::Teacher, t, "2026-6").error().message(), "Pick a month.");
  EXPECT_EQ(unmark_paid(db(), Kind::Teacher, t, "2026-05").error().message(),
            "That salary isn't marked paid.");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(count("SELECT count(*) FROM salary_payments"), 1);

  // After the rate changes to 800, the paid line still reports the stored 500. Undoing the payment
  // works the line out again at 800, while the audit row records the 500 that had been paid.
  ASSERT_TRUE(db().run("UPDATE teachers SET pay_rate = 800 WHERE id = ?1", t));
  EXPECT_EQ(salary_line_of(db(), Kind::Teacher, t, "2026-06")->net, 500);
  const SalaryLine undone = unmark_paid(db(), Kind::Teacher, t, "2026-06").value();
  EXPECT_FALSE(undone.paid);
  EXPECT_EQ(undone.net, 800);
  EXPECT_EQ(last_audit(), R"(salary.unpaid - {"month":"2026-06","name":"Meera","net":500})");
}

// A row with no paid_at and net 7000 is replaced in place: marking stores the worked-out 9000 with
// paid_at set, and the table still has one row.
TEST_F(SalaryWrites, AMarkReplacesARowWithoutPaidAt) {
  const auto s = staff("Asha", 9000);
  payment(Kind::Staff, s, "2026-05", 7000, 0, std::nullopt);
  ASSERT_TRUE(mark_paid(db(), Kind::Staff, s, "2026-05", on("2026-06-15")));
  EXPECT_EQ(count("SELECT count(*) FROM salary_payments WHERE paid_at IS NOT NULL AND net = 9000"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM salary_payments"), 1);
}

// The 15000 advance is more than one month's 10000, and the refusal message shows June also took
// back advances. So May can be undone only after June.
TEST_F(SalaryWrites, UndoingRunsBackFromTheLatestMonthThatTookAdvances) {
  const auto t = teacher("Meera", "monthly", 10000);
  advance(Kind::Teacher, t, 15000, "2026-04-20");
  const Date today = on("2026-06-15");
  ASSERT_TRUE(mark_paid(db(), Kind::Teacher, t, "2026-05", today));
  ASSERT_TRUE(mark_paid(db(), Kind::Teacher, t, "2026-06", today));
  EXPECT_EQ(unmark_paid(db(), Kind::Teacher, t, "2026-05").error().message(),
            "A later month's salary already took back advances. Undo that month first.");
  ASSERT_TRUE(unmark_paid(db(), Kind::Teacher, t, "2026-06"));
  ASSERT_TRUE(unmark_paid(db(), Kind::Teacher, t, "2026-05"));
}

// Each loose spelling of the paid month, including one in Devanagari digits, is refused as "Pick a
// month". None reaches the already-paid check or adds a second row for June.
TEST_F(SalaryWrites, ALooseMonthCannotPayAPaidMonthTwice) {
  const auto s = staff("Asha", 9000);
  const Date today = on("2026-06-15");
  ASSERT_TRUE(mark_paid(db(), Kind::Staff, s, "2026-06", today));
  for (const char* loose : {"2026-6", " 2026-06", "2026-06-01", "२०२६-०६"}) {
    SCOPED_TRACE(loose);
    EXPECT_EQ(mark_paid(db(), Kind::Staff, s, loose, today).error().message(), "Pick a month.");
  }
  EXPECT_EQ(count("SELECT count(*) FROM salary_payments"), 1);
}

}  // namespace
}  // namespace quorva
