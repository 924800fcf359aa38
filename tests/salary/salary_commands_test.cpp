// The Salary screen's commands as the page calls them: the answer's shape, and what decoding refuses
// before a body runs.
#include <gtest/gtest.h>

#include <string>

#include "base/dates.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// The owner Asha signed in; the clock at noon on 15 June 2026; Meera on ₹15,000 a month.
class SalaryCommands : public test::CommandFixture {
 protected:
  // The clock is at noon on the 15th, so a null month means the current month and paidAt takes
  // this moment.
  SalaryCommands() : CommandFixture(read_moment("2026-06-15T12:00:00").value()) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    ASSERT_TRUE(
        db().run("INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('Meera', 'monthly', 15000)"));
  }
};

// One day of leave on 15000 deducts 15000 / 26 = 576.9, rounded to 577, and the 500 advance is
// taken back: 15000 - 577 - 500 = 13923. Marking the month paid adds a payment row with the
// clock's time, and unmarking gives back exactly the unpaid line.
TEST_F(SalaryCommands, ThePageAnswersTheMonthItsLinesAndAdvancesInOrder) {
  EXPECT_EQ(call("leave_set", R"({"kind":"teacher","id":1,"date":"2026-06-03","on":true})"),
            R"({"ok":null})");
  // The date padded with spaces comes back trimmed as givenOn.
  EXPECT_EQ(
      call("advance_add", R"({"advance":{"kind":"teacher","id":1,"amount":500,"date":" 2026-06-01 "}})"),
      R"({"ok":{"id":1,"kind":"teacher","personId":1,"name":"Meera","amount":500,"givenOn":"2026-06-01","note":null}})");
  const std::string line =
      R"({"kind":"teacher","id":1,"name":"Meera","title":"Teacher","payType":"monthly","rate":15000,"classes":0,)"
      R"("minutes":0,"leaveDays":1,"basis":"Monthly · 1 day unpaid leave","gross":15000,"leaveDeduction":577,)"
      R"("advances":500,"net":13923,"advanceLeft":0,"paid":null})";
  // A null month answers for the current month, and "thisMonth" is given alongside.
  EXPECT_EQ(
      call("salary_page", R"({"month":null})"),
      R"({"ok":{"month":"2026-06","thisMonth":"2026-06","lines":[)" + line +
          R"(],"advances":[{"id":1,"kind":"teacher","personId":1,"name":"Meera","amount":500,"givenOn":"2026-06-01","note":null}]}})");
  EXPECT_EQ(call("leave_days", R"({"kind":"teacher","id":1,"month":"2026-06"})"), R"({"ok":["2026-06-03"]})");
  EXPECT_EQ(
      call("salary_mark_paid", R"({"kind":"teacher","id":1,"month":"2026-06"})"),
      R"({"ok":{"kind":"teacher","id":1,"name":"Meera","title":"Teacher","payType":"monthly","rate":15000,)"
      R"("classes":0,"minutes":0,"leaveDays":1,"basis":"Monthly · 1 day unpaid leave","gross":15000,)"
      R"("leaveDeduction":577,"advances":500,"net":13923,"advanceLeft":0,)"
      R"("paid":{"id":1,"paidAt":"2026-06-15T12:00:00"}}})");
  EXPECT_EQ(call("salary_unmark_paid", R"({"kind":"teacher","id":1,"month":"2026-06"})"),
            R"({"ok":)" + line + "}");
}

TEST_F(SalaryCommands, BadArgumentsAreRefusedBeforeTheBodyAndBadMonthsAnswerPickAMonth) {
  struct Case {
    const char* command;
    const char* payload;
    std::string answer;
  };
  const std::string pick = R"({"err":{"kind":"failed","message":"Pick a month."}})";
  // Decoding refusals come back as "refused", naming the argument and the command: a duplicate
  // key, a string or a fraction where an integer is needed, a kind not in lower case, a missing
  // key. An empty advance passes decoding and gets the body's problems instead. Bad months answer
  // "Pick a month." except in leave_days, which gives an empty list, as it does for an unknown
  // person.
  const Case cases[] = {
      {"advance_add",
       R"({"advance":{"kind":"staff","kind":"teacher","id":1,"amount":5,"date":"2026-06-01"}})",
       R"({"refused":"invalid args `advance` for command `advance_add`: duplicate field `kind`"})"},
      {"advance_add", R"({"advance":{"kind":"teacher","id":1,"amount":"500","date":"2026-06-01"}})",
       R"({"refused":"invalid args `advance` for command `advance_add`: invalid type: string \"500\", expected i64"})"},
      {"advance_add", R"({"advance":{}})",
       R"({"err":{"kind":"invalid","problems":[["person","Choose who the advance is for."],)"
       R"(["amount","Enter the amount (₹1 to ₹1,00,00,000)."],["date","Enter the date given."]]}})"},
      {"salary_mark_paid", R"({"kind":"Teacher","id":1,"month":"2026-06"})",
       R"({"refused":"invalid args `kind` for command `salary_mark_paid`: unknown variant \"Teacher\", expected `teacher` or `staff`"})"},
      {"salary_mark_paid", R"({"kind":"teacher","id":1.5,"month":"2026-06"})",
       R"({"refused":"invalid args `id` for command `salary_mark_paid`: invalid type: floating point `1.5`, expected i64"})"},
      {"leave_set", R"({"kind":"teacher","id":1,"date":"2026-06-03"})",
       R"({"refused":"invalid args `on` for command `leave_set`: command leave_set missing required key on"})"},
      {"salary_page", R"({"month":"2026-6"})", pick},
      {"salary_page", R"({"month":""})", pick},
      {"salary_mark_paid", R"({"kind":"teacher","id":1,"month":"2026-13"})", pick},
      {"salary_unmark_paid", R"({"kind":"teacher","id":1,"month":" 2026-06"})", pick},
      {"leave_days", R"({"kind":"teacher","id":1,"month":"%"})", R"({"ok":[]})"},
      {"leave_days", R"({"kind":"teacher","id":999,"month":"2026-06"})", R"({"ok":[]})"},
      {"advance_delete", R"({"id":7})",
       R"({"err":{"kind":"failed","message":"That advance no longer exists."}})"},
  };
  // Leave is set before audit rows are counted, so the comparison afterwards sees only what the
  // cases wrote.
  ASSERT_EQ(call("leave_set", R"({"kind":"teacher","id":1,"date":"2026-06-03","on":true})"),
            R"({"ok":null})");
  const auto audit_rows = count("SELECT count(*) FROM audit_log");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    EXPECT_EQ(call(c.command, c.payload), c.answer);
  }
  // None of the cases adds an audit row.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), audit_rows);
  // No case leaves a payment or an advance behind.
  EXPECT_EQ(count("SELECT count(*) FROM salary_payments") + count("SELECT count(*) FROM salary_advances"), 0);
}

}  // namespace
}  // namespace quorva
