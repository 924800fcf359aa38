/*
 * Drives the fee commands through the command layer as JSON text, checking receipts, refusals,
 * owner-only cancelling, year pages and how simultaneous payments are kept apart. The fixture runs
 * on a fixed clock and builds one current year with one batch, two students and an office user,
 * plus an archived earlier year. Helpers build the payment and page payloads, unwrap the "ok" part
 * of an answer and switch the signed-in user. The racing tests start jthreads in an inner block,
 * so the threads have joined before the answers and the database are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "attendance/attendance_fixture.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// The signed-in program with the owner Asha and the office user Binu; Anu and Chitra each owe ₹12,000
// of one batch due in full on 1 June 2026; an archived year 2025–26 before it.
class FeeCommands : public test::CommandFixture {
 protected:
  // The fixed clock makes every stored time predictable, as the expected paidAt and cancelledAt
  // values show.
  FeeCommands() : CommandFixture(test::kTenOclock) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    clerk_ = add_office_staff("Binu", "4826");
    test::CentreBuilder centre(db(), today_date());
    year_ = centre.year().id;
    const std::int64_t batch = centre.add_batch({.teacher = centre.add_teacher("Meera")});
    anu_ = centre.add_student("Anu", {batch});
    chitra_ = centre.add_student("Chitra", {batch});
    ASSERT_TRUE(
        db().run("INSERT INTO academic_years (name, starts_on, ends_on, is_current, archived) "
                 "VALUES ('2025–26', '2025-06-01', '2026-03-31', 0, 1)"));
    // Its id lets the year-page test ask for an archived year that has no batches.
    old_year_ = db().last_insert_rowid();
  }

  // Swaps the signed-in user on the shared state for the office-role user, so every later call
  // runs with office rights until set_user is called again.
  void as_clerk() { set_user(*state_, OfficeUser{clerk_, "Binu", AccessRole::Office}); }
  // amount is spliced in as raw JSON text, so "3000" becomes a number and callers can pass
  // malformed values; more goes inside the payment object and must begin with a comma.
  std::string pay(std::int64_t student, const std::string& amount, const std::string& more = "") {
    return call("payment_take", R"({"payment":{"studentId":)" + std::to_string(student) + R"(,"amount":)" +
                                    amount + R"(,"mode":"cash")" + more + "}}");
  }
  // A missing "ok" fails the test without stopping it, and a null JSON value is returned in its
  // place.
  static nlohmann::json ok(const std::string& answer) {
    const auto envelope = nlohmann::json::parse(answer);
    EXPECT_TRUE(envelope.contains("ok")) << answer;
    return envelope.value("ok", nlohmann::json());
  }
  // year_id is raw JSON, so "null" asks for the current year and a number asks for that year.
  std::string page(const std::string& year_id) { return call("fees_page", R"({"yearId":)" + year_id + "}"); }

  std::int64_t clerk_ = 0, year_ = 0, anu_ = 0, chitra_ = 0, old_year_ = 0;
};

TEST_F(FeeCommands, PaymentTakeAnswersWithTheReceiptOfWhatItStored) {
  // The reference comes back exactly as given, markup included, and a null date leaves paidAt at
  // the fixed clock time.
  const auto receipt = ok(pay(anu_, "3000", R"(,"reference":"<i>slip</i>","date":null)"));
  EXPECT_EQ(receipt["payment"]["receiptNo"], "R-2026-0001");
  EXPECT_EQ(receipt["payment"]["paidAt"], "2026-07-15T10:00:00");
  EXPECT_EQ(receipt["payment"]["takenBy"], "Asha");
  EXPECT_EQ(receipt["payment"]["reference"], "<i>slip</i>");
  EXPECT_EQ(receipt["year"], "2026–27");
  EXPECT_EQ(receipt["batches"][0]["code"], "B-10-MAT");
  // 3000 paid against the one batch's 12000 leaves 9000.
  EXPECT_EQ(receipt["total"], 12000);
  EXPECT_EQ(receipt["paidToDate"], 3000);
  EXPECT_EQ(receipt["balance"], 9000);
  // Fetching the receipt by its id must rebuild the very same JSON that the taking answered with.
  EXPECT_EQ(ok(call("receipt_get", R"({"id":)" + receipt["payment"]["id"].dump() + "}")), receipt);
  // A second payment adds up: 3000 + 5000 = 8000 paid, and 12000 − 8000 = 4000 left.
  const auto next = ok(pay(anu_, "5000"));
  EXPECT_EQ(next["paidToDate"], 8000);
  EXPECT_EQ(next["balance"], 4000);
}

TEST_F(FeeCommands, RefusalsStoreNothing) {
  const std::string no_student = R"({"err":{"kind":"failed","message":"That student no longer exists."}})";
  struct Case {
    const char* name;
    std::string command;
    std::string payload;
    std::string answer;  // whole, or its start for the command layer's refusals
  };
  const std::string student = std::to_string(anu_);
  const Case cases[] = {
      {"fractional amount", "payment_take",
       R"({"payment":{"studentId":)" + student + R"(,"amount":5.5,"mode":"cash"}})", R"({"refused":)"},
      {"1e21", "payment_take", R"({"payment":{"studentId":)" + student + R"(,"amount":1e21,"mode":"cash"}})",
       R"({"refused":)"},
      {"amount as text", "payment_take",
       R"({"payment":{"studentId":)" + student + R"(,"amount":"500","mode":"cash"}})", R"({"refused":)"},
      {"no mode", "payment_take", R"({"payment":{"studentId":)" + student + R"(,"amount":500}})",
       R"({"refused":)"},
      {"unknown student", "payment_take", R"({"payment":{"studentId":999,"amount":500,"mode":"cash"}})",
       no_student},
      {"unknown receipt", "receipt_get", R"({"id":999})",
       R"({"err":{"kind":"failed","message":"That payment no longer exists."}})"},
      {"unknown year", "fees_page", R"({"yearId":999})",
       R"({"err":{"kind":"failed","message":"That academic year no longer exists."}})"},
      {"unknown year of a detail", "fee_detail", R"({"studentId":)" + student + R"(,"yearId":999})",
       R"({"err":{"kind":"failed","message":"That academic year no longer exists."}})"},
      {"unknown student's detail", "fee_detail", R"({"studentId":999})", no_student},
      {"unknown payment", "payment_cancel", R"({"id":999,"reason":"Entered twice"})",
       R"({"err":{"kind":"failed","message":"That payment no longer exists."}})"},
  };
  // Only the expected length of each answer is compared, so command-layer refusals match on their
  // opening while the other failures must match in full.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = call(c.command, c.payload);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
  }
  // No refused call may leave a payment or a payment audit entry behind.
  EXPECT_EQ(count("SELECT count(*) FROM payments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'payment.%'"), 0);
}

// Two people pay Anu's whole fee at once: the lock covers the balance check, the number and the insert.
TEST_F(FeeCommands, TwoFullPaymentsAtOnceMakeOneReceipt) {
  std::string answers[2];
  {
    // Each jthread joins when the block closes, so both answers are filled before they are sorted.
    std::jthread a([&] { answers[0] = pay(anu_, "12000"); });
    std::jthread b([&] { answers[1] = pay(anu_, "12000"); });
  }
  // An err answer sorts before an ok one, so after sorting the refusal comes first whichever
  // thread lost.
  std::ranges::sort(answers);
  EXPECT_EQ(answers[0],
            R"({"err":{"kind":"invalid","problems":[["amount","Nothing is left to pay this year."]]}})");
  EXPECT_TRUE(answers[1].starts_with(R"({"ok":)")) << answers[1];
  // Exactly one stored payment and one audit entry show that the losing call wrote nothing.
  EXPECT_EQ(count("SELECT count(*) FROM payments"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'payment.take'"), 1);
}

TEST_F(FeeCommands, PaymentsAtOnceGetConsecutiveNumbers) {
  // Eight keeps every number to a single digit, which the expected "000" prefix and the plain
  // string sort rely on.
  constexpr int kTakes = 8;
  std::vector<std::string> numbers(kTakes);
  {
    std::vector<std::jthread> takers;
    for (int i = 0; i < kTakes; ++i)
      takers.emplace_back([&, i] {
        // Alternating the two students shows that both draw receipt numbers from one shared
        // sequence.
        numbers[i] = ok(pay(i % 2 == 0 ? anu_ : chitra_, "100"))["payment"]["receiptNo"].get<std::string>();
      });
  }
  // Threads finish in any order, so the numbers are sorted and then must run from 0001 through
  // 0008 with no gap or repeat.
  std::ranges::sort(numbers);
  for (int i = 0; i < kTakes; ++i)
    EXPECT_EQ(numbers[i], "R-2026-000" + std::to_string(i + 1));
}

TEST_F(FeeCommands, OnlyAnOwnerCancelsAndOfficeStaffSeeNoYearTotals) {
  const auto receipt = ok(pay(anu_, "3000"));
  const std::string cancel = R"({"id":)" + receipt["payment"]["id"].dump() + R"(,"reason":"Entered twice"})";
  // From here the office user acts: it may take a payment but may not cancel the owner's.
  as_clerk();
  ok(pay(chitra_, "1000"));
  EXPECT_EQ(call("payment_cancel", cancel),
            R"({"err":{"kind":"failed","message":"Only the owner can cancel a payment."}})");
  // Office staff see the year's collected and overdue amounts as 0, while today's 3000 + 1000 =
  // 4000, the two payments and the two students behind still show.
  auto clerk_totals = ok(page("null"))["totals"];
  EXPECT_EQ(
      clerk_totals,
      nlohmann::json::parse(
          R"({"collectedYear":0,"collectedToday":4000,"overdueAmount":0,"studentsBehind":2,"paymentsToday":2})"));

  // Switching back to the owner lets the same cancel payload succeed.
  set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner});
  EXPECT_EQ(call("payment_cancel", cancel), R"({"ok":null})");
  const auto shown = ok(page("null"));
  // With the 3000 cancelled only the office user's 1000 counts, and overdue is 12000 for the
  // student whose payment was cancelled plus 12000 − 1000 for the other, 23000.
  EXPECT_EQ(
      shown["totals"],
      nlohmann::json::parse(
          R"({"collectedYear":1000,"collectedToday":1000,"overdueAmount":23000,"studentsBehind":2,"paymentsToday":1})"));
  // The cancelled payment stays in the page's list at index 1, carrying who cancelled it, why and
  // when.
  const auto& cancelled = shown["payments"][1];
  EXPECT_EQ(cancelled["receiptNo"], "R-2026-0001");
  EXPECT_EQ(cancelled["cancelReason"], "Entered twice");
  EXPECT_EQ(cancelled["cancelledBy"], "Asha");
  EXPECT_EQ(cancelled["cancelledAt"], "2026-07-15T10:00:00");
}

TEST_F(FeeCommands, TheCurrentYearByNullOrIdAndAnOlderYearReadOnly) {
  const auto current = page("null");
  // Asking by the current year's id must give exactly the page that null gives.
  EXPECT_EQ(page(std::to_string(year_)), current);
  EXPECT_EQ(ok(current)["readOnly"], false);
  const auto older = ok(page(std::to_string(old_year_)));
  EXPECT_EQ(older["readOnly"], true);
  EXPECT_EQ(older["year"]["name"], "2025–26");
  // The archived year has no batches, so its page lists no students.
  EXPECT_EQ(older["students"].size(), 0u);
  // The year list holds both the current and the archived year.
  EXPECT_EQ(ok(current)["years"].size(), 2u);

  // With no yearId the detail uses the current year: the one batch due in full gives one
  // instalment and the whole 12000 owed.
  const auto detail = ok(call("fee_detail", R"({"studentId":)" + std::to_string(anu_) + "}"));
  EXPECT_EQ(detail["summary"]["balance"], 12000);
  EXPECT_EQ(detail["instalments"].size(), 1u);
  EXPECT_EQ(detail["payments"].size(), 0u);
}

}  // namespace
}  // namespace quorva
