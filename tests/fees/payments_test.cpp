/*
 * Tests taking, numbering, cancelling, receipting and listing fee payments against a fixture
 * centre whose current year has one batch owing ₹12,000. SetUp pins the clock and adds a teacher,
 * that batch, Anu in it, Binu in none, and an owner staff row. Helpers build Anu's PaymentInput,
 * take payments as that owner on kToday, and insert raw payment rows and older academic years with
 * SQL, so each test can lay out the receipt series the code must read. Tests check both the
 * returned value or error text and what reached the payments and audit_log tables, which shows
 * that refusals store nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "attendance/attendance_fixture.hpp"
#include "base/clock.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "fees/fee_pages.hpp"
#include "fees/fee_records.hpp"
#include "fees/payments.hpp"

namespace quorva {
namespace {

// The current year 2026–27 with one ₹12,000 batch due in full on 1 June, Anu in it (owing all of it,
// overdue), Binu in no batch, and the owner Asha who takes and cancels payments.
class Payments : public test::AttendanceTest {
 protected:
  // The clock is pinned before any row is added. owner_ is read from last_insert_rowid right after
  // the staff insert, so nothing may be inserted between them.
  void SetUp() override {
    set_test_clock(test::kTenOclock);
    teacher_ = centre_.add_teacher("Meera");
    batch_ = centre_.add_batch({.teacher = teacher_});
    anu_ = centre_.add_student("Anu", {batch_});
    binu_ = centre_.add_student("Binu", {});
    EXPECT_TRUE(db_->run("INSERT INTO staff (name, access_role) VALUES ('Asha', 'owner')"));
    owner_ = db_->last_insert_rowid();
  }
  // Clears the clock override so the pinned time does not carry into later tests.
  void TearDown() override { set_test_clock(std::nullopt); }

  std::int64_t year() const { return centre_.year().id; }
  // Builds a payment for Anu only. Cases for Binu or a missing student write the PaymentInput out
  // in full instead.
  PaymentInput input(std::int64_t amount, std::string mode = "cash",
                     std::optional<std::string> reference = std::nullopt,
                     std::optional<std::string> date = std::nullopt) const {
    return {anu_, amount, std::move(mode), std::move(reference), std::move(date)};
  }
  // Every take through this helper uses the current year, the owner as taker and kToday.
  std::expected<std::int64_t, AppError> take(const PaymentInput& in) {
    return take_payment(*db_, year(), in, owner_, kToday);
  }
  // A payment row written as an older program or another year would have left it.
  void stored(const std::string& receipt_no, std::int64_t year_id, bool cancelled = false) {
    // The reason is bound to both ?4 slots. A cancelled row gets "Entered twice" in cancelled_at
    // and cancel_reason, and an uncancelled row gets NULL in both; the amount is always 100.
    const std::optional<std::string> reason =
        cancelled ? std::optional<std::string>("Entered twice") : std::nullopt;
    EXPECT_TRUE(
        db_->run("INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at, "
                 "cancelled_at, "
                 "cancel_reason) VALUES (?1, ?2, 100, 'cash', ?3, '2026-06-05T10:00:00', ?4, ?4)",
                 anu_, year_id, receipt_no, reason));
  }
  // Adds a non-current year named "old " plus its start date, always ending 2026-05-31, and
  // returns its id.
  std::int64_t old_year(const std::string& starts_on, bool archived) {
    EXPECT_TRUE(
        db_->run("INSERT INTO academic_years (name, starts_on, ends_on, is_current, archived) VALUES (?1, "
                 "?2, ?3, 0, ?4)",
                 "old " + starts_on, starts_on, "2026-05-31", archived));
    return db_->last_insert_rowid();
  }
  // Takes a ₹100 payment for Anu and gives its receipt number, or the failure's text.
  std::string taken_receipt() {
    // Returns a refusal as text instead of failing, so a mismatch in EXPECT_EQ shows the error
    // itself.
    auto taken = take(input(100));
    if (!taken) return "refused: " + taken.error().text();
    return text("SELECT receipt_no FROM payments WHERE id = " + std::to_string(*taken));
  }

  std::int64_t teacher_ = 0, batch_ = 0, anu_ = 0, binu_ = 0, owner_ = 0;
};

// Each case must fail with its exact text. When several fields fail, as in "three at once", the
// messages are joined with "; " in the order mode, reference, amount, whatever order the fields
// were given in. For "a rupee over the balance", 12001 exceeds Anu's 12000 by one.
TEST_F(Payments, RefusedPaymentsStoreNothing) {
  struct Case {
    const char* name;
    PaymentInput in;
    std::string error;
  };
  // 41 characters, one past the 40 the message names.
  const std::string long_reference(41, 'x');
  const Case cases[] = {
      {"unknown student", {999, 1000, "cash", std::nullopt, std::nullopt}, "That student no longer exists."},
      {"nothing left to pay",
       {binu_, 1000, "cash", std::nullopt, std::nullopt},
       "amount: Nothing is left to pay this year."},
      {"zero", input(0), "amount: Enter the amount paid."},
      {"negative", input(-500), "amount: Enter the amount paid."},
      {"a rupee over the balance", input(12001), "amount: That is more than the balance of ₹12,000."},
      {"capital mode", input(1000, "Cash"), "mode: Choose cash, UPI or cheque."},
      {"41-character reference", input(1000, "upi", long_reference),
       "reference: Keep the reference under 40 characters."},
      {"cheque without a number", input(1000, "cheque", "   "), "reference: Enter the cheque number."},
      {"day first", input(1000, "cash", std::nullopt, "31/12/2026"), "date: Enter the date paid."},
      {"no such day", input(1000, "cash", std::nullopt, "2026-02-30"), "date: Enter the date paid."},
      {"tomorrow", input(1000, "cash", std::nullopt, "2026-07-16"),
       "date: The date paid can't be in the future."},
      {"before the year", input(1000, "cash", std::nullopt, "2026-05-31"),
       "date: The date must be in this academic year."},
      {"three at once", input(0, "card", long_reference),
       "mode: Choose cash, UPI or cheque.; reference: Keep the reference under 40 characters.; amount: Enter "
       "the "
       "amount paid."},
  };
  // SCOPED_TRACE puts the case name into any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto taken = take(c.in);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().text(), c.error);
  }
  // Checked once after the loop, since no case may leave a payment or a payment audit row behind.
  EXPECT_EQ(count("SELECT count(*) FROM payments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'payment.%'"), 0);
}

// The cases run in order and draw down the same balance: 3000 + 2000 + 1000 leave 6000, which
// "exactly the balance" pays, so the take of 1 afterwards is refused. References are trimmed with
// inner runs of spaces collapsed ("  slip   12 " becomes "slip 12"), and markup is kept. A given
// date is trimmed and stored at 12:00:00, while no date stores the pinned clock time.
TEST_F(Payments, AcceptedPaymentsAsStored) {
  struct Case {
    const char* name;
    PaymentInput in;
    std::string row;  // amount mode reference paid_at receipt
  };
  const Case cases[] = {
      {"UPI without a reference, today", input(3000, "upi"), "3000 upi NULL 2026-07-15T10:00:00 R-2026-0001"},
      {"cash keeps its reference, yesterday", input(2000, "cash", "  slip   12 ", "2026-07-14"),
       "2000 cash slip 12 2026-07-14T12:00:00 R-2026-0002"},
      {"markup stored as typed", input(1000, "cheque", "<b>004512</b>", " 2026-06-01 "),
       "1000 cheque <b>004512</b> 2026-06-01T12:00:00 R-2026-0003"},
      {"exactly the balance", input(6000), "6000 cash NULL 2026-07-15T10:00:00 R-2026-0004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto taken = take(c.in);
    ASSERT_TRUE(taken) << taken.error().text();
    EXPECT_EQ(
        text("SELECT amount || ' ' || mode || ' ' || coalesce(reference, 'NULL') || ' ' || paid_at || ' ' "
             "|| receipt_no FROM payments WHERE id = " +
             std::to_string(*taken)),
        c.row);
  }
  // Only the first take's audit row is checked. Its detail names the student, and its entity is
  // payment with actor_kind system.
  EXPECT_EQ(text("SELECT detail || ' ' || entity || ' ' || actor_kind FROM audit_log WHERE action = "
                 "'payment.take' ORDER BY id LIMIT 1"),
            R"({"amount":3000,"mode":"upi","receipt":"R-2026-0001","student":"Anu"} payment system)");
  auto paid_up = take(input(1));
  ASSERT_FALSE(paid_up);
  EXPECT_EQ(paid_up.error().text(), "amount: Nothing is left to pay this year.");
}

// Each case clears payments, then stores its rows in the current year, cancelled in the current
// year, or in an archived year that also starts in 2026. next_receipt_no is then asked for the
// next number. Serials are padded to four digits and grow wider past 9999. Cancelled numbers and
// the other year's numbers still count. A serial that does not read as a 64-bit number is ignored,
// and otherwise the highest value wins, whatever its width: with "R-2026-50" and "R-2026-0007", 50
// wins and gives 0051.
TEST_F(Payments, ReceiptNumbersFollowTheSeriesOfTheYearsFirstCalendarYear) {
  struct Case {
    const char* name;
    std::vector<std::string> current;  // numbers already in the current year
    std::vector<std::string> cancelled;
    std::vector<std::string> other_year;  // in an archived year that also starts in 2026
    std::string next;
  };
  const Case cases[] = {
      {"first of the year", {}, {}, {}, "R-2026-0001"},
      {"after 9999", {"R-2026-9998", "R-2026-9999"}, {}, {}, "R-2026-10000"},
      {"after 10000", {"R-2026-9999", "R-2026-10000"}, {}, {}, "R-2026-10001"},
      {"a cancelled latest number", {"R-2026-0006"}, {"R-2026-0007"}, {}, "R-2026-0008"},
      {"two years share a prefix", {"R-2026-0003"}, {}, {"R-2026-0004"}, "R-2026-0005"},
      {"other prefixes left alone", {"R-2025-0950", "R-2027-0001", "R-2026-0002"}, {}, {}, "R-2026-0003"},
      {"a leading plus reads", {"R-2026-+0041"}, {}, {}, "R-2026-0042"},
      {"past 32 bits in a 64-bit serial", {"R-2026-4294967295"}, {}, {}, "R-2026-4294967296"},
      {"a serial past 32 bits reads back", {"R-2026-4294967296"}, {}, {}, "R-2026-4294967297"},
      {"nothing that reads starts at 0001", {"R-2026-12x"}, {}, {}, "R-2026-0001"},
      // Numbers no copy of this program writes: the serial read decides, not the width it is written in.
      {"not digits", {"R-2026-0001", "R-2026-0002", "R-2026-ABCDEF"}, {}, {}, "R-2026-0003"},
      {"past 64 bits", {"R-2026-0001", "R-2026-0007", "R-2026-18446744073709551616"}, {}, {}, "R-2026-0008"},
      {"far past 64 bits", {"R-2026-0001"}, {"R-2026-123456789012345678901234567890"}, {}, "R-2026-0002"},
      {"a wide serial hides a higher one", {"R-2026-00043", "R-2026-0044"}, {}, {}, "R-2026-0045"},
      {"a narrow serial above a wider one", {"R-2026-043", "R-2026-0042"}, {}, {}, "R-2026-0044"},
      {"two digits above four", {"R-2026-50", "R-2026-0007"}, {}, {}, "R-2026-0051"},
  };
  // Starts 2026-01-01, so it shares the R-2026- prefix. It is made once, outside the loop, because
  // the loop deletes only payments.
  const std::int64_t shared = old_year("2026-01-01", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->exec("DELETE FROM payments"));
    for (const std::string& no : c.current)
      stored(no, year());
    for (const std::string& no : c.cancelled)
      stored(no, year(), true);
    for (const std::string& no : c.other_year)
      stored(no, shared);
    auto next = next_receipt_no(*db_, year());
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(*next, c.next);
  }
}

// Every serial a payment is given is read back by the next one, past 32 bits too; after the last serial
// 64 bits hold, the payment is refused with a message rather than given a number that is taken.
TEST_F(Payments, SerialsPast32BitsContinueAndTheLastIsRefused) {
  // 4294967295 is 2^32 − 1, so the next two takes get 4294967296 and 4294967297.
  // 18446744073709551615 is 2^64 − 1, which has no 64-bit successor, so the third take is refused
  // with a failed error.
  stored("R-2026-4294967295", year());
  EXPECT_EQ(taken_receipt(), "R-2026-4294967296");
  EXPECT_EQ(taken_receipt(), "R-2026-4294967297");
  stored("R-2026-18446744073709551615", year());
  // The count is taken before the refusal so the check can show the refused take added no row.
  const std::int64_t before = count("SELECT count(*) FROM payments");
  auto refused = take(input(100));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::failed("No receipt number can follow R-2026-18446744073709551615."));
  EXPECT_EQ(count("SELECT count(*) FROM payments"), before);
  // Two audit rows, one for each successful take; the refused one wrote none.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'payment.take'"), 2);
}

// A serial past 64 bits, left by a database written elsewhere, stays the first in the series' order; every
// payment after it is still numbered, each after the last.
TEST_F(Payments, AForeignSerialLeavesLaterPaymentsNumbered) {
  // The serial past 64 bits is ignored, so 0001 is the highest that reads and takes go on with
  // 0002. The second take reads the first one's number.
  stored("R-2026-0001", year());
  stored("R-2026-99999999999999999999", year());
  EXPECT_EQ(taken_receipt(), "R-2026-0002");
  EXPECT_EQ(taken_receipt(), "R-2026-0003");
}

// Checks run reason first. A blank reason on id 999 reports the reason, not the missing payment.
// The archived row is also cancelled, yet it reports the archive, so the archive check comes
// before the already-cancelled check.
TEST_F(Payments, CancellingChecksTheReasonFirstThenThePayment) {
  auto live = take(input(1000));
  ASSERT_TRUE(live) << live.error().text();
  const std::int64_t archived = old_year("2025-06-01", true);
  stored("R-2025-0001", archived, true);
  const std::int64_t archived_cancelled = db_->last_insert_rowid();
  stored("R-2026-0002", year(), true);
  const std::int64_t cancelled = db_->last_insert_rowid();
  struct Case {
    const char* name;
    std::int64_t id;
    std::string reason;
    std::string error;
  };
  const Case cases[] = {
      {"blank reason on a missing payment", 999, " \t ", "reason: Enter the reason for cancelling."},
      {"201-character reason", *live, std::string(201, 'r'),
       "reason: Keep the reason for cancelling under 200 characters."},
      {"missing payment", 999, "Entered twice", "That payment no longer exists."},
      {"archived and cancelled", archived_cancelled, "Entered twice",
       "Receipt R-2025-0001 belongs to an archived year, which can't be changed."},
      {"already cancelled", cancelled, "Entered twice", "Receipt R-2026-0002 is already cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = cancel_payment(*db_, c.id, c.reason, owner_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.error);
  }
  // None of the refused cancels wrote an audit row.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'payment.cancel'"), 0);

  // A reason of exactly 200 characters is accepted; 201 was refused above.
  ASSERT_TRUE(cancel_payment(*db_, *live, std::string(200, 'r'), owner_));
  EXPECT_EQ(cancel_payment(*db_, *live, "x", owner_).error().text(),
            "Receipt R-2026-0001 is already cancelled.");
  // cancelled_at is the pinned clock time and cancelled_by is the owner who cancelled.
  EXPECT_EQ(text("SELECT cancelled_at || ' ' || length(cancel_reason) || ' ' || cancelled_by FROM payments "
                 "WHERE id = " +
                 std::to_string(*live)),
            "2026-07-15T10:00:00 200 " + std::to_string(owner_));
  EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'payment.cancel'"),
            R"({"amount":1000,"reason":")" + std::string(200, 'r') +
                R"(","receipt":"R-2026-0001","student":"Anu"})");
  // The cancelled payment counts no more, and its number is not given again.
  EXPECT_EQ(fee_row(*db_, anu_, year(), kToday)->balance, 12000);
  EXPECT_EQ(*next_receipt_no(*db_, year()), "R-2026-0003");
}

// Payments are counted in paid_at order, with id breaking ties, not in entry order. For earlier:
// 1000, leaving 11000. For first: 1000 + 3000 = 4000, leaving 8000. For second: 4000 + 5000 =
// 9000, leaving 3000.
TEST_F(Payments, ReceiptsCountPaymentsUpToTheirOwn) {
  auto first = take(input(3000, "cash", std::nullopt, "2026-07-01"));
  auto second = take(input(5000, "cash", std::nullopt, "2026-07-01"));
  auto earlier = take(input(1000, "cash", std::nullopt, "2026-06-20"));  // entered last, dated first
  ASSERT_TRUE(first && second && earlier);
  struct Case {
    std::int64_t id;
    std::int64_t paid_to_date;
    std::int64_t balance;
  };
  // The first two share a moment: the lower id counts only itself and what came before.
  const Case cases[] = {{*earlier, 1000, 11000}, {*first, 4000, 8000}, {*second, 9000, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto receipt = receipt_of(*db_, c.id, kToday);
    ASSERT_TRUE(receipt) << receipt.error().text();
    EXPECT_EQ(receipt->total, 12000);
    EXPECT_EQ(receipt->paid_to_date, c.paid_to_date);
    EXPECT_EQ(receipt->balance, c.balance);
    EXPECT_EQ(receipt->year, "2026–27");
    EXPECT_EQ(receipt->parent_name, "Parent of Anu");
  }
  // Listed newest paid_at first. second and first share a moment, and the higher id comes first.
  auto listed = list_payments(*db_, PaymentsOf::Year, year());
  ASSERT_TRUE(listed);
  std::vector<std::int64_t> order;
  for (const PaymentRow& row : *listed)
    order.push_back(row.id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{*second, *first, *earlier}));
  // taken_by comes back as the staff member's name, not an id.
  EXPECT_EQ(listed->front().taken_by, "Asha");

  EXPECT_EQ(receipt_of(*db_, 999, kToday).error().text(), "That payment no longer exists.");
}

// A receipt that can't be read is the end of the payment too: nothing of it stays, so the form's retry
// cannot store it twice. Here a second, huge payment slipped in by a trigger makes the receipt's sums
// overflow, which the database reports as an error rather than a wrapped figure.
TEST_F(Payments, AReceiptThatFailsLeavesNoPayment) {
  // The trigger fires when the take's audit row is inserted and copies R-2026-0001 with amount
  // 9223372036854775807. Summing it with the real payment overflows. With both payments rows and
  // the audit row gone, and no transaction left open, the take and its receipt were undone
  // together.
  ASSERT_TRUE(db_->exec(
      "CREATE TEMP TRIGGER huge AFTER INSERT ON audit_log WHEN NEW.action = 'payment.take' BEGIN "
      "INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at) "
      "SELECT student_id, academic_year_id, 9223372036854775807, 'cash', 'R-X', paid_at FROM payments "
      "WHERE receipt_no = 'R-2026-0001'; END"));
  auto receipt = take_payment_receipt(*db_, year(), input(1000), owner_, kToday);
  ASSERT_FALSE(receipt);
  EXPECT_EQ(receipt.error().text(), "database error: integer overflow");
  EXPECT_EQ(count("SELECT count(*) FROM payments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'payment.take'"), 0);
  EXPECT_FALSE(db_->in_transaction());
}

}  // namespace
}  // namespace quorva

namespace quorva {
namespace {

// The Fees page's list, read with its names looked up apart and written while it is read, is the
// list the joins of list_payments give, written record by record.
TEST_F(Payments, TheYearsListWrittenWhileReadIsTheJoinedList) {
  // The name holds a quote and a newline to exercise JSON escaping on both paths.
  ASSERT_TRUE(db_->exec("UPDATE students SET name = 'Anu \"A\"\nK' WHERE name = 'Anu'"));
  ASSERT_TRUE(db_->exec("INSERT INTO staff (name, access_role) VALUES ('Binu Office', 'office')"));
  const std::int64_t office = db_->last_insert_rowid();
  const std::int64_t earlier = old_year("2025-06-01", true);
  // 700 characters, past what the comment says a record gathers on the stack.
  const std::string long_reference(700, 'r');  // beyond what a record gathers on the stack
  const struct {
    std::int64_t student;
    std::int64_t year;
    std::optional<std::int64_t> taken_by;
    std::optional<std::string> reference;
    std::string paid_at;
    std::optional<std::int64_t> cancelled_by;
  } kPayments[] = {
      {anu_, year(), owner_, "UPI \"12\"", "2026-06-05T10:00:00", std::nullopt},
      {binu_, year(), std::nullopt, std::nullopt, "2026-06-05T10:00:00", std::nullopt},
      {anu_, year(), office, long_reference, "2026-07-01T09:00:00", owner_},
      {binu_, year(), owner_, std::nullopt, "2026-06-30T18:00:00", office},
      {anu_, earlier, owner_, std::nullopt, "2025-07-01T10:00:00", std::nullopt},
  };
  // Receipt numbers are simply R-1 to R-5 in insert order. Only rows with a cancelled_by get a
  // cancel time and a reason, and that reason contains a tab.
  int serial = 0;
  for (const auto& p : kPayments) {
    const bool cancelled = p.cancelled_by.has_value();
    ASSERT_TRUE(db_->run(
        "INSERT INTO payments (student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, "
        "taken_by, cancelled_at, cancel_reason, cancelled_by) VALUES (?1, ?2, 100, 'upi', ?3, ?4, ?5, ?6, "
        "?7, "
        "?8, ?9)",
        p.student, p.year, p.reference, "R-" + std::to_string(++serial), p.paid_at, p.taken_by,
        cancelled ? std::optional<std::string>("2026-07-02T10:00:00") : std::nullopt,
        cancelled ? std::optional<std::string>("Entered\ttwice") : std::nullopt, p.cancelled_by));
  }
  // Streaming builds a JSON array with commas between records. It must match to_json of the joined
  // list byte for byte. The list holds four rows, since the fifth payment is in the archived year,
  // and it includes one payment with no taker.
  std::string streamed = "[";
  ASSERT_TRUE(each_year_payment(*db_, year(), [&](const PaymentView& payment) {
    if (streamed.size() > 1) streamed += ',';
    append_json(streamed, payment);
  }));
  streamed += ']';
  const auto joined = list_payments(*db_, PaymentsOf::Year, year());
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->size(), 4u);
  EXPECT_EQ(streamed, commands::to_json(*joined));
  // Confirms the quote and newline in the name come out escaped.
  EXPECT_NE(streamed.find(R"("student":"Anu \"A\"\nK")"), std::string::npos) << streamed;
}

}  // namespace
}  // namespace quorva
