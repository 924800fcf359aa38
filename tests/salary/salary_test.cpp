/*
 * Tests the pay module in two layers: pure functions first (reading a month, gross pay with its
 * rounding and basis text, refusal on 64-bit overflow), then database reads on the SalaryDb
 * fixture. The database tests build a month of teachers, staff, sessions, leave, advances and
 * payment rows, then check the single line of one person, the month's full list and its order,
 * advances carried across months, paid lines, the unpaid total, leave dates and the month's
 * advances. Errors come back as AppError values whose message the tests compare word for word. The
 * last test checks that the list, which reads everyone at once, gives each person the same line as
 * reading them alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/months.hpp"
#include "salary/salary.hpp"
#include "salary/salary_fixture.hpp"

namespace quorva {
namespace {

using test::on;

// Only four digits, a dash and a two-digit month from 01 to 12 are read. Anything else is refused,
// including padding, a one-digit month, a full date, SQL wildcards and non-ASCII text, and
// month_range gives "Pick a month." for each of them.
TEST(MonthReader, ReadsOnlyFourDigitsDashAndATwoDigitMonth) {
  struct Case {
    const char* text;
    const char* last;  // nullptr: refused
  };
  const Case cases[] = {
      {"2026-02", "2026-02-28"}, {"2028-02", "2028-02-29"},
      {"2026-12", "2026-12-31"}, {"2026-06", "2026-06-30"},
      {"2026-6", nullptr},       {"2026-13", nullptr},
      {"2026-00", nullptr},      {"", nullptr},
      {" 2026-06", nullptr},     {"2026-06 ", nullptr},
      {"2026-06-01", nullptr},   {"%", nullptr},
      {"2026-0%", nullptr},      {"June", nullptr},
      {"२०२६-०६", nullptr},      {"2026_06", nullptr},
      {"+2026-6", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto month = read_month_strict(c.text);
    // ASSERT stops the case here, so the code below never dereferences an empty month.
    ASSERT_EQ(month.has_value(), c.last != nullptr);
    if (!month) {
      EXPECT_EQ(month_range(c.text).error().message(), "Pick a month.");
      continue;
    }
    // The first day is always the month text with "-01" added; the last day follows the month's
    // length, leap February included.
    EXPECT_EQ(date_text(month->first), std::string(c.text) + "-01");
    EXPECT_EQ(date_text(month->last), c.last);
  }
}

// Leave on a monthly rate costs the rate divided by 26 for each day, rounded to the nearest rupee:
// 25000 / 26 = 961.5 gives 962, 15000 × 2 / 26 = 1153.8 gives 1154, 26000 × 3 / 26 gives exactly
// 3000. From 26 days up the deduction is the whole month, so 30 days of 18000 takes all 18000.
// With no leave the basis is just "Monthly".
TEST(GrossPay, FollowsThePayTypeWithItsRoundingAndBasisText) {
  struct Case {
    const char* name;
    const char* pay_type;
    std::int64_t rate, classes, minutes, leave_days;
    const char* basis;
    std::int64_t gross, deduction;
  };
  // Hourly gross comes from the exact minutes, not from the hours shown: 100 minutes at 250 is
  // 416.67, giving 417, and 45 minutes at 300 is 225, not 0.8 × 300. The hours are shown to one
  // decimal, where exact ties such as 45 (0.75) and 75 (1.25) go to the even tenth, and whole
  // hours show no decimal. Leave never lowers hourly or per-class pay. "class" is singular only
  // for one class, and rates are grouped in lakhs and crores.
  const Case cases[] = {
      {"one day of leave", "monthly", 25000, 0, 0, 1, "Monthly · 1 day unpaid leave", 25000, 962},
      {"two days", "monthly", 15000, 0, 0, 2, "Monthly · 2 days unpaid leave", 15000, 1154},
      {"three days of 26,000", "monthly", 26000, 0, 0, 3, "Monthly · 3 days unpaid leave", 26000, 3000},
      {"more days than 26 take the whole month", "monthly", 18000, 0, 0, 30, "Monthly · 30 days unpaid leave",
       18000, 18000},
      {"no leave", "monthly", 18000, 0, 0, 0, "Monthly", 18000, 0},
      {"90 minutes", "per_hour", 300, 0, 90, 0, "1.5 hours × ₹300", 450, 0},
      {"100 minutes", "per_hour", 250, 0, 100, 0, "1.7 hours × ₹250", 417, 0},
      {"50 minutes", "per_hour", 350, 0, 50, 0, "0.8 hours × ₹350", 292, 0},
      {"two whole hours", "per_hour", 300, 0, 120, 0, "2 hours × ₹300", 600, 0},
      {"one whole hour", "per_hour", 300, 0, 60, 0, "1 hours × ₹300", 300, 0},
      {"no class", "per_hour", 300, 0, 0, 0, "0 hours × ₹300", 0, 0},
      {"3 minutes", "per_hour", 300, 0, 3, 0, "0.1 hours × ₹300", 15, 0},
      {"27 minutes, not 0.4", "per_hour", 300, 0, 27, 0, "0.5 hours × ₹300", 135, 0},
      {"45 minutes, a tie to even", "per_hour", 300, 0, 45, 0, "0.8 hours × ₹300", 225, 0},
      {"75 minutes, a tie to even", "per_hour", 300, 0, 75, 0, "1.2 hours × ₹300", 375, 0},
      {"leave costs per-hour pay nothing", "per_hour", 300, 0, 60, 4, "1 hours × ₹300", 300, 0},
      {"twelve classes", "per_class", 1500, 12, 0, 0, "12 classes × ₹1,500", 18000, 0},
      {"one class", "per_class", 500, 1, 0, 2, "1 class × ₹500", 500, 0},
      {"no classes", "per_class", 500, 0, 0, 0, "0 classes × ₹500", 0, 0},
      {"a large rate is grouped the Indian way", "per_class", 150000, 1, 0, 0, "1 class × ₹1,50,000", 150000,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // .value() throws if a case unexpectedly overflows, so that case fails instead of reading
    // garbage.
    const GrossPay pay = gross_pay(c.pay_type, c.rate, c.classes, c.minutes, c.leave_days).value();
    EXPECT_EQ(pay.basis, c.basis);
    EXPECT_EQ(pay.gross, c.gross);
    EXPECT_EQ(pay.leave_deduction, c.deduction);
  }
}

// At the largest int64 rate, one class or a month without leave fits exactly. Two classes, an hour
// or a day of leave leave 64 bits, and gross_pay then gives nothing rather than a wrapped amount.
TEST(GrossPay, IsNothingRatherThanAWrappedFigure) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    const char* pay_type;
    std::int64_t rate, classes, minutes, leave_days;
    std::optional<std::int64_t> gross;  // nothing: too large
  };
  const Case cases[] = {
      {"one class at the largest rate", "per_class", kMax, 1, 0, 0, kMax},
      {"two classes at it", "per_class", kMax, 2, 0, 0, std::nullopt},
      {"an hour at it", "per_hour", kMax, 0, 60, 0, std::nullopt},
      {"a month at it", "monthly", kMax, 0, 0, 0, kMax},
      {"a day of leave from it", "monthly", kMax, 0, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pay = gross_pay(c.pay_type, c.rate, c.classes, c.minutes, c.leave_days);
    // ASSERT so that a value is read only when one was expected; *c.gross is safe only on that
    // branch.
    ASSERT_EQ(pay.has_value(), c.gross.has_value());
    if (pay) {
      EXPECT_EQ(pay->gross, *c.gross);
    }
  }
}

class SalaryLines : public test::SalaryDb {
 protected:
  // On error the expectation prints the error text, and a default SalaryLine comes back so the
  // test can go on.
  SalaryLine line_of(Kind kind, std::int64_t id, const std::string& month) {
    auto line = salary_line_of(db(), kind, id, month);
    EXPECT_TRUE(line) << line.error().text();
    return line.value_or(SalaryLine{});
  }
  std::vector<std::string> names(const std::string& month) {
    std::vector<std::string> out;
    // .value() throws if the month is refused, failing the calling test.
    const std::vector<SalaryLine> lines = salary_lines(db(), month).value();
    for (const SalaryLine& line : lines)
      out.push_back(line.name);
    return out;
  }
};

// The sessions on the days just before and just after the month are left out. June keeps 90 + 55 =
// 145 minutes, shown as 2.4 hours (145 / 60 = 2.417), and paid 145 × 300 / 60 = 725.
TEST_F(SalaryLines, CountOnlyTheMonthsClassesAndMinutes) {
  const auto t = teacher("Meera", "per_hour", 300);
  session(t, "2026-05-31", "16:00", "17:00");
  session(t, "2026-06-01", "16:00", "17:30");
  session(t, "2026-06-30", "09:05", "10:00");
  session(t, "2026-07-01", "16:00", "17:00");
  const SalaryLine line = line_of(Kind::Teacher, t, "2026-06");
  EXPECT_EQ(line.classes, 2);
  EXPECT_EQ(line.minutes, 145);
  EXPECT_EQ(line.basis, "2.4 hours × ₹300");
  EXPECT_EQ(line.gross, 725);
}

// A teacher's title is "Teacher", followed by " · " and the subjects in the order they were
// entered. A staff title falls back to "Office staff" only when stored NULL; an empty one stays
// empty. Staff lines are always monthly, with no classes.
TEST_F(SalaryLines, TitlesAndStaffFigures) {
  const auto none = teacher("Anil", "per_class", 500);
  const auto two = teacher("Bina", "per_class", 500);
  subject(two, "Physics");
  subject(two, "Maths");
  const auto clerk = staff("Chitra", 12000);
  const auto accountant = staff("Devi", 15000, "Accountant");
  const auto blank = staff("Esha", 15000, "");
  EXPECT_EQ(line_of(Kind::Teacher, none, "2026-06").title, "Teacher");
  EXPECT_EQ(line_of(Kind::Teacher, two, "2026-06").title, "Teacher · Physics, Maths");  // entry order
  const SalaryLine staff_line = line_of(Kind::Staff, clerk, "2026-06");
  EXPECT_EQ(staff_line.title, "Office staff");
  EXPECT_EQ(staff_line.pay_type, "monthly");
  EXPECT_EQ(staff_line.classes, 0);
  EXPECT_EQ(staff_line.gross, 12000);
  EXPECT_EQ(line_of(Kind::Staff, accountant, "2026-06").title, "Accountant");
  EXPECT_EQ(line_of(Kind::Staff, blank, "2026-06").title, "");
}

// Teachers come before staff, each group ordered by name without regard to case. A teacher who has
// left is listed only in a month with a session or a payment row of their own; staff who have left
// and staff on a salary of 0 are not listed. Asking for a person who is not on the list gives the
// error below.
TEST_F(SalaryLines, ListTeachersFirstIgnoringCaseAndOnlyThosePayConcerns) {
  staff("aarti", 9000);
  staff("Zubair", 9000);
  staff("Unpaid helper", 0);
  staff("Gone clerk", 9000, std::nullopt, false);
  teacher("zeena", "per_class", 300);
  teacher("Beena", "monthly", 20000);
  const auto left_with_class = teacher("Left with class", "per_class", 300, false);
  const auto left_with_payment = teacher("Left with payment", "monthly", 20000, false);
  const auto left_long_ago = teacher("Left long ago", "per_class", 300, false);
  session(left_with_class, "2026-06-10");
  session(left_long_ago, "2026-04-10");
  payment(Kind::Teacher, left_with_payment, "2026-06", 20000, 0, std::nullopt);
  EXPECT_EQ(names("2026-06"), (std::vector<std::string>{"Beena", "Left with class", "Left with payment",
                                                        "zeena", "aarti", "Zubair"}));
  // In May neither leaver has anything, so both drop out.
  EXPECT_EQ(names("2026-05"), (std::vector<std::string>{"Beena", "zeena", "aarti", "Zubair"}));
  EXPECT_EQ(salary_line_of(db(), Kind::Teacher, left_long_ago, "2026-06").error().message(),
            "That person isn't on this month's salary list.");
  EXPECT_EQ(salary_line_of(db(), Kind::Staff, 999, "2026-06").error().message(),
            "That person isn't on this month's salary list.");
  EXPECT_EQ(salary_lines(db(), "2026-6").error().message(), "Pick a month.");
}

// An advance of 30000 against a salary of 20000: June takes back 20000, net 0, and 10000 carries
// over. Once June's row records 20000 taken back, July takes the 10000 left plus July's own 700 =
// 10700, net 20000 - 10700 = 9300.
TEST_F(SalaryLines, AdvancesAreTakenBackOverMonthsAndCarryOver) {
  const auto t = teacher("Meera", "monthly", 20000);
  advance(Kind::Teacher, t, 30000, "2026-05-20");
  advance(Kind::Teacher, t, 700, "2026-07-01");  // the next month's: no part of June
  SalaryLine june = line_of(Kind::Teacher, t, "2026-06");
  EXPECT_EQ(june.advances, 20000);
  EXPECT_EQ(june.net, 0);
  EXPECT_EQ(june.advance_left, 10000);
  // The advances stored in a payment row are what later months treat as already taken back.
  payment(Kind::Teacher, t, "2026-06", 20000, 20000);
  const SalaryLine july = line_of(Kind::Teacher, t, "2026-07");
  EXPECT_EQ(july.advances, 10700);
  EXPECT_EQ(july.net, 9300);
  EXPECT_EQ(july.advance_left, 0);

  const auto s = staff("Binu", 20000);
  advance(Kind::Staff, s, 5000, "2026-06-30");  // the month's last day counts
  // One advance inside the month: 20000 - 5000 = 15000, with nothing left over.
  const SalaryLine binu = line_of(Kind::Staff, s, "2026-06");
  EXPECT_EQ(binu.advances, 5000);
  EXPECT_EQ(binu.net, 15000);
  EXPECT_EQ(binu.advance_left, 0);
}

// A payment row's gross of 1000 outlives the raise to 800, which would make 2 × 800 = 1600, and
// net follows the stored gross. The basis text is built from the current rate.
TEST_F(SalaryLines, APaidLineKeepsItsMoneyAfterTheRateChanges) {
  const auto t = teacher("Meera", "per_class", 500);
  session(t, "2026-06-02");
  session(t, "2026-06-03");
  payment(Kind::Teacher, t, "2026-06", 1000, 0, "2026-06-30T18:00:00");
  ASSERT_TRUE(db().run("UPDATE teachers SET pay_rate = 800 WHERE id = ?1", t));
  const SalaryLine line = line_of(Kind::Teacher, t, "2026-06");
  EXPECT_EQ(line.gross, 1000);
  EXPECT_EQ(line.net, 1000);
  EXPECT_EQ(line.basis, "2 classes × ₹800");
  ASSERT_TRUE(line.paid);
  EXPECT_EQ(line.paid->paid_at, "2026-06-30T18:00:00");
}

// The total is a pair of the amount and the number of people. The teacher whose advance takes the
// whole salary has net 0 and isn't counted, and the paid line is left out, giving (12000, 1). Once
// the staff member is paid too, both become 0.
TEST_F(SalaryLines, UnpaidTotalCountsUnpaidLinesWithNetAboveZero) {
  const auto unpaid = staff("Asha", 12000);
  const auto zero = teacher("Zero", "monthly", 10000);
  advance(Kind::Teacher, zero, 10000, "2026-06-01");
  const auto paid = staff("Paid", 8000);
  payment(Kind::Staff, paid, "2026-06", 8000, 0);
  EXPECT_EQ(unpaid_salary_total(db(), "2026-06").value(),
            std::make_pair(std::int64_t{12000}, std::int64_t{1}));
  payment(Kind::Staff, unpaid, "2026-06", 12000, 0);
  EXPECT_EQ(unpaid_salary_total(db(), "2026-06").value(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  EXPECT_EQ(unpaid_salary_total(db(), "2026-13").error().message(), "Pick a month.");
}

// Stored figures that no form lets in still give an answer, never a wrapped amount: the line of the person
// whose figures leave 64 bits fails, naming them, and so do the list and the dashboard's total.
TEST_F(SalaryLines, FiguresTooLargeToAddUpFailRatherThanWrap) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Meera, a teacher on 1,000 a month who was given an advance of 500 in May, with advances taken back
  // in the month given.
  const auto meera_taking_back = [&](const char* month, std::int64_t advances) {
    // Stores a payment row with gross 0 but a huge advances figure; the 500 given in May then has
    // an impossible amount taken back from it.
    const auto t = teacher("Meera", "monthly", 1000);
    advance(Kind::Teacher, t, 500, "2026-05-01");
    EXPECT_TRUE(
        db().run("INSERT INTO salary_payments (teacher_id, month, gross, advances, net, paid_at) "
                 "VALUES (?1, ?2, 0, ?3, 0, '2026-06-30T18:00:00')",
                 t, month, advances));
    return t;
  };
  // line_error empty means the month's list and each line still read and only the total fails.
  // Otherwise the list and the named person's line fail with the same message.
  struct Case {
    const char* name;
    std::function<std::int64_t()> stored;  // gives Meera's id
    std::string line_error;                // empty: every line reads
    std::string total_error;
  };
  const std::string meera_too_large = "The salary figures of Meera are too large to add up.";
  const Case cases[] = {
      {"pay past 64 bits",
       [&] {
         // Two classes at kMax / 2 + 1 each add up to more than int64 can hold.
         const auto t = teacher("Meera", "per_class", kMax / 2 + 1);
         session(t, "2026-06-02");
         session(t, "2026-06-03");
         return t;
       },
       meera_too_large, meera_too_large},
      {"taken back beyond any amount in another month", [&] { return meera_taking_back("2026-05", kMin); },
       meera_too_large, meera_too_large},
      {"a paid row taking back beyond any amount", [&] { return meera_taking_back("2026-06", kMin); },
       meera_too_large, meera_too_large},
      {"two salaries whose total leaves 64 bits",
       [&] {
         // Each salary fits alone, so every line reads, but their sum leaves 64 bits and only the
         // total fails.
         staff("Asha", kMax / 2 + 1);
         staff("Binu", kMax / 2 + 1);
         return teacher("Meera", "monthly", 1000);
       },
       "", "The unpaid salaries are too large to add up."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables are emptied before each case so the people stored by earlier cases don't mix in.
    ASSERT_TRUE(
        db().exec("DELETE FROM teachers; DELETE FROM staff; DELETE FROM sessions; "
                  "DELETE FROM salary_advances; DELETE FROM salary_payments"));
    const std::int64_t meera = c.stored();
    auto lines = salary_lines(db(), "2026-06");
    if (c.line_error.empty()) {
      EXPECT_TRUE(lines) << lines.error().text();
    } else {
      ASSERT_FALSE(lines);
      EXPECT_EQ(lines.error(), AppError::failed(c.line_error));
      auto line = salary_line_of(db(), Kind::Teacher, meera, "2026-06");
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error(), AppError::failed(c.line_error));
    }
    auto total = unpaid_salary_total(db(), "2026-06");
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error(), AppError::failed(c.total_error));
  }
}

// Leave dates come back sorted, only from the month asked for and only for the kind asked for. A
// month that is not strictly four digits, a dash and two digits gives an empty list, wildcard
// patterns included.
TEST_F(SalaryLines, LeaveDatesOfTheMonthOnlyAndNoneForALooseMonth) {
  const auto s = staff("Asha", 12000);
  const auto t = teacher("Meera", "monthly", 12000);
  leave(Kind::Staff, s, "2026-06-17");
  leave(Kind::Staff, s, "2026-06-03");
  leave(Kind::Staff, s, "2026-07-01");
  leave(Kind::Teacher, s, "2026-06-05");  // a teacher with the same id is another person
  (void)t;
  EXPECT_EQ(leave_dates(db(), Kind::Staff, s, "2026-06").value(),
            (std::vector<std::string>{"2026-06-03", "2026-06-17"}));
  for (const char* loose : {"%", "2026-0%", "2026-6", "2026", "_%", ""}) {
    SCOPED_TRACE(loose);
    EXPECT_TRUE(leave_dates(db(), Kind::Staff, s, loose).value().empty());
  }
  // The line counts only the two dates inside June.
  EXPECT_EQ(line_of(Kind::Staff, s, "2026-06").leave_days, 2);
}

// Only advances dated inside the month are listed, newest date first. Of the two on the last day,
// the one entered later comes first, giving 200, 100, then 300.
TEST_F(SalaryLines, MonthAdvancesNewestFirstWithinTheMonth) {
  const auto t = teacher("Meera", "monthly", 12000);
  const auto s = staff("Binu", 9000);
  advance(Kind::Teacher, t, 100, "2026-06-30");
  advance(Kind::Staff, s, 200, "2026-06-30");
  advance(Kind::Staff, s, 300, "2026-06-01");
  advance(Kind::Staff, s, 400, "2026-07-01");
  advance(Kind::Staff, s, 500, "2026-05-31");
  std::vector<std::int64_t> amounts;
  const std::vector<Advance> listed = month_advances(db(), "2026-06").value();
  for (const Advance& a : listed)
    amounts.push_back(a.amount);
  EXPECT_EQ(amounts, (std::vector<std::int64_t>{200, 100, 300}));
  // Index 1 is the teacher's advance of 100; no note was stored, so note is empty.
  const Advance first = month_advances(db(), "2026-06").value().at(1);
  EXPECT_EQ(first.kind, Kind::Teacher);
  EXPECT_EQ(first.name, "Meera");
  EXPECT_EQ(first.note, std::nullopt);
}

}  // namespace
}  // namespace quorva

namespace quorva {
namespace {

// The month's list reads everybody's figures at once; each line must be the one the person's own reads
// give, through a teacher and a staff member sharing an id, people kept on the list by a class or a
// payment row only, advances over months, leave, paid and unpaid payment rows and subjects.
TEST_F(SalaryLines, EachListedLineIsThePersonsOwnLine) {
  const auto meera = teacher("Meera", "per_hour", 300);
  const auto asha = staff("Asha", 12000);  // the same id as Meera's
  // Both are the first row of their own table, so they share id 1; the test needs that to catch
  // one kind's rows being read as the other's.
  ASSERT_EQ(meera, asha);
  const auto gone = teacher("Gone", "per_class", 400, false);
  const auto paid_gone = teacher("Paid gone", "monthly", 9000, false);
  const auto unpaid_staff = staff("No salary", 0, "Helper");
  const auto ravi = teacher("Ravi", "monthly", 20000);
  teacher("Idle", "per_class", 500);
  staff("Left", 8000, std::nullopt, false);
  subject(meera, "Physics");
  subject(ravi, "Maths");
  subject(meera, "Chemistry");
  session(meera, "2026-06-01", "16:00", "17:30");
  session(meera, "2026-06-30", "09:05", "10:00");
  session(meera, "2026-07-01");
  session(gone, "2026-06-10");
  session(ravi, "2026-05-31");
  leave(Kind::Staff, asha, "2026-06-03");
  leave(Kind::Staff, asha, "2026-06-04");
  leave(Kind::Teacher, ravi, "2026-06-05");
  leave(Kind::Teacher, ravi, "2026-07-05");
  advance(Kind::Teacher, ravi, 30000, "2026-05-20");
  advance(Kind::Teacher, ravi, 700, "2026-07-01");
  advance(Kind::Staff, asha, 5000, "2026-06-30");
  payment(Kind::Teacher, ravi, "2026-05", 20000, 15000);
  payment(Kind::Teacher, paid_gone, "2026-06", 9000, 0, "2026-06-30T18:00:00");
  payment(Kind::Staff, unpaid_staff, "2026-06", 3000, 0, std::nullopt);  // a row not marked paid
  payment(Kind::Staff, asha, "2026-07", 12000, 1000);

  // For each of the three months, every listed line must equal the line read for that person
  // alone.
  for (const std::string month : {"2026-05", "2026-06", "2026-07"}) {
    SCOPED_TRACE(month);
    const std::vector<SalaryLine> lines = salary_lines(db(), month).value();
    EXPECT_GE(lines.size(), 4u);
    for (const SalaryLine& line : lines) {
      SCOPED_TRACE(line.name);
      EXPECT_EQ(line, line_of(line.kind, line.id, month));
    }
  }
  const std::vector<SalaryLine> june = salary_lines(db(), "2026-06").value();
  // Both leavers are listed, one by a June session and one by a June payment row. The staff member
  // on a salary of 0 is listed because of an unpaid June payment row, and the idle active teacher
  // is listed with nothing.
  EXPECT_EQ(names("2026-06"),
            (std::vector<std::string>{"Gone", "Idle", "Meera", "Paid gone", "Ravi", "Asha", "No salary"}));
  EXPECT_EQ(june[2].title, "Teacher · Physics, Chemistry");
  EXPECT_EQ(june[2].minutes, 145);
  EXPECT_EQ(june[4].advances, 15000);  // 30000 given, 15000 taken back in May
  EXPECT_EQ(june[5].leave_days, 2);
  EXPECT_EQ(june[5].advances, 4000);  // 5000 given, 1000 already taken back in July's row
  // That teacher's June row has a paid_at time, so the line counts as paid.
  EXPECT_TRUE(june[3].paid);
  // A payment row stored without paid_at does not make the line paid.
  EXPECT_FALSE(june[6].paid);
}

}  // namespace
}  // namespace quorva
