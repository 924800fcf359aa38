/*
 * Tests the command dispatcher end to end through CommandFixture. Calls are made by name with a
 * JSON payload and compared against the exact JSON answer. The answers take three shapes.
 * "refused" is for an unknown name or arguments that don't decode. "err" carries either kind
 * invalid with a list of field problems or kind failed with a message. "ok" carries the result, or
 * null when there is none. The central test runs every command in the table as a signed-out
 * caller, an office user and the owner, in that order. It relies on the shared database changing
 * as it goes. Other tests cover strict argument decoding, sign-in and sign-out auditing, owner
 * creation, centre setup, PIN unlock, and strict base64 decoding of uploads, including the
 * threaded path for large ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_records.hpp"
#include "attendance/attendance.hpp"
#include "attendance/attendance_records.hpp"
#include "attendance/month_views.hpp"
#include "base/clock.hpp"
#include "base/upload.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/plans.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/args.hpp"
#include "commands/records.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dispatch/table.hpp"
#include "fees/fee_pages.hpp"
#include "fees/fee_records.hpp"
#include "messages/whatsapp_records.hpp"
#include "new_year/new_year.hpp"
#include "people/people_records.hpp"
#include "people/teachers.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

using Dispatcher = test::CommandFixture;

TEST_F(Dispatcher, UnknownNamesAreRefusedWithTheNameAsSent) {
  // Names are matched exactly: case, trailing spaces and partial names all miss, and the answer
  // echoes the name as it was sent.
  for (const char* name : {"APP_INFO", "app_info ", "app_inf", "", "a_very_long_command_name"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name), std::string(R"({"refused":"Command )") + name + R"( not found"})");
  }
}

// Each argument is decoded by its declared kind, with no coercion. A numeric string is not an
// integer, 5.5 is not an integer and null does not satisfy a required key. Keys are checked in
// order, so staffId is reported before pin, and a payload that is not an object is treated as
// having no keys at all.
TEST_F(Dispatcher, ArgumentsAreDecodedByKindWithoutConversion) {
  struct Case {
    const char* name;
    const char* command;
    const char* payload;
    std::string answer;
  };
  // The shared prefix of every sign-in refusal names the key and the command before the decoder's
  // own message.
  const std::string sign_in = "invalid args `staffId` for command `office_sign_in`: ";
  const Case cases[] = {
      {"nothing given reports the first key", "office_sign_in", "{}",
       R"({"refused":"invalid args `staffId` for command `office_sign_in`: command office_sign_in missing required key staffId"})"},
      {"payload that is no object", "office_sign_in", "[1,2]",
       R"({"refused":"invalid args `staffId` for command `office_sign_in`: command office_sign_in missing required key staffId"})"},
      {"string for an integer", "office_sign_in", R"({"staffId":"7","pin":"1234"})",
       "{\"refused\":\"" + sign_in + "invalid type: string \\\"7\\\", expected i64\"}"},
      {"fraction", "office_sign_in", R"({"staffId":5.5,"pin":"1234"})",
       "{\"refused\":\"" + sign_in + "invalid type: floating point `5.5`, expected i64\"}"},
      {"2^63", "office_sign_in", R"({"staffId":9223372036854775808,"pin":"1234"})",
       "{\"refused\":\"" + sign_in + "invalid value: integer `9223372036854775808`, expected i64\"}"},
      {"null for a required key", "office_sign_in", R"({"staffId":null,"pin":"1234"})",
       "{\"refused\":\"" + sign_in + "invalid type: null, expected i64\"}"},
      {"number for a text", "office_sign_in", R"({"staffId":3,"pin":1234})",
       R"({"refused":"invalid args `pin` for command `office_sign_in`: invalid type: integer `1234`, expected a string"})"},
      {"unknown person kind", "pin_unlock", R"({"kind":"owner","id":1})",
       R"({"refused":"invalid args `kind` for command `pin_unlock`: unknown variant \"owner\", expected `teacher` or `staff`"})"},
      {"record given as a string", "owner_create", R"({"owner":"Asha"})",
       R"({"refused":"invalid args `owner` for command `owner_create`: invalid type: string \"Asha\", expected struct OwnerInput"})"},
      {"record with a key twice", "owner_create", R"({"owner":{"name":"A","name":"B"}})",
       R"({"refused":"invalid args `owner` for command `owner_create`: duplicate field `name`"})"},
      {"record member of the wrong type", "save_centre",
       R"({"profile":{"name":"A","address":"B","phone":7,"accent":"#3D3BF3"}})",
       R"({"refused":"invalid args `profile` for command `save_centre`: invalid type: integer `7`, expected a string"})"},
      {"record member missing", "save_centre", R"({"profile":{"name":"A","address":"B","phone":"1"}})",
       R"({"refused":"invalid args `profile` for command `save_centre`: missing field `accent`"})"},
      {"extra members are ignored", "office_sign_in", R"({"staffId":3,"pin":"1234","extra":true})",
       R"({"err":{"kind":"failed","message":"That person is no longer on the staff list."}})"},
      {"a command without a result answers null", "office_sign_out", "{}", R"({"ok":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.payload), c.answer);
  }
}

TEST(Args, PersonKindTakesItsNameOrAOneKeyObject) {
  // A person kind is either its lower-case name as a string or an object with that name as its
  // only key and null as its value. Any other value under the key is refused as a map.
  EXPECT_EQ(*args::person_kind(args::Json("teacher")), Kind::Teacher);
  EXPECT_EQ(*args::person_kind(args::Json::parse(R"({"staff":null})")), Kind::Staff);
  EXPECT_EQ(args::person_kind(args::Json::parse(R"({"staff":1})")).error(),
            "invalid type: a map, expected enum Kind");
  // Variant names are case-sensitive.
  EXPECT_EQ(args::person_kind(args::Json("Teacher")).error(),
            "unknown variant \"Teacher\", expected `teacher` or `staff`");
}

TEST(Args, FlagsAcceptOnlyTrueAndFalse) {
  // Only JSON true and false are accepted, so 1 and "true" are both type errors.
  EXPECT_EQ(*args::flag(args::Json(true)), true);
  EXPECT_EQ(args::flag(args::Json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(args::flag(args::Json("true")).error(), "invalid type: string \"true\", expected a boolean");
}

TEST_F(Dispatcher, AppInfoOnAFreshDatabaseIsExact) {
  // On a fresh database there is no centre and no user, and an owner is still needed. The data
  // folder in the answer is the fixture's own, and the list of people who can sign in is empty.
  EXPECT_EQ(
      call("app_info"),
      R"({"ok":{"centre":null,"user":null,"needsOwner":true,"version":"1.0.0","encrypted":true,"dataDir":")" +
          state_->data_dir.string() + R"(","system":"linux"}})");
  EXPECT_EQ(call("office_people"), R"({"ok":[]})");
}

TEST_F(Dispatcher, ResultsEscapeOnlyWhatJsonNeeds) {
  set_up_centre_and_owner();
  // The stored name mixes non-ASCII text, a quote and a newline.
  ASSERT_TRUE(db().run("UPDATE staff SET name = ?1 WHERE id = 1", std::string("ആശ \"A\"\n")));
  // Non-ASCII characters are written through unchanged, while the quote and the newline are
  // escaped.
  EXPECT_EQ(
      call("office_people"),
      R"({"ok":[{"id":1,"name":"ആശ \"A\"\n","role":"owner","jobTitle":"Owner","hasPin":true,"pinLocked":false}]})");
  // A NULL column comes out as JSON null, not as an empty string or a missing key.
  ASSERT_TRUE(db().run("UPDATE staff SET job_title = NULL WHERE id = 1"));
  EXPECT_NE(call("office_people").find(R"("jobTitle":null)"), std::string::npos);
}

TEST_F(Dispatcher, FirstSaveOfTheCentreSetsItUpForAnyone) {
  // The first save is allowed with nobody signed in. The name is trimmed and its inner run of
  // spaces collapsed, and the accent colour is upper-cased.
  std::string answer = call(
      "save_centre",
      R"({"profile":{"name":" Bright  Future ","address":"Kochi","phone":"0484 2345678","accent":"#3d3bf3","logo":null}})");
  // The desktop shortcut is made under the fixture platform's root, named after the centre.
  std::string shortcut = (platform_->root / "Desktop" / "Bright Future.desktop").string();
  EXPECT_EQ(
      answer,
      R"({"ok":{"centre":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3","logo":null},"firstRun":true,"shortcut":{"Ok":")" +
          shortcut + "\"}}}");
  // The window title follows the saved name, and the setup is audited with the system as actor.
  EXPECT_EQ(window_.titles, std::vector<std::string>{"Bright Future"});
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'centre.setup' AND actor_kind = 'system'"),
            1);
}

TEST_F(Dispatcher, SaveCentreAnswersAllProblemsAndTheShortcutFailureAsAnOutcome) {
  // Every problem is returned at once, in field order, rather than stopping at the first.
  EXPECT_EQ(
      call("save_centre", R"({"profile":{"name":"A","address":"","phone":"x","accent":"#3D3BF3"}})"),
      R"({"err":{"kind":"invalid","problems":[["name","The name is too short."],["address","Enter the address. It is printed on receipts."],["phone","Enter a valid phone number, e.g. 98765 43210 or 0484 2345678."]]}})");
  // The fixture platform is made to fail the shortcut. Because the call above saved nothing, the
  // next save is still the first run.
  platform_->desktop_error = "no Desktop here";
  // A shortcut failure does not fail the save: it comes back inside the ok result as an "Err"
  // member.
  EXPECT_NE(call("save_centre",
                 R"({"profile":{"name":"AB","address":"K","phone":"0484 2345678","accent":"#3D3BF3"}})")
                .find(R"("firstRun":true,"shortcut":{"Err":"no Desktop here"})"),
            std::string::npos);
}

// One command's payload and its exact answers for a signed-out caller and for an office user. The
// owner's answer is checked only for ok or err.
struct AccessCase {
  const char* command;
  const char* payload;
  std::string signed_out;
  std::string office;
};

// Every command in the table, as each kind of caller sees it once the centre is set up.
TEST_F(Dispatcher, AccessMatrixCoversEveryCommand) {
  // The centre and owner exist before any case runs, so every answer reflects a set-up centre.
  set_up_centre_and_owner();
  // The office user added here becomes staff id 2, next to the owner's id 1.
  std::int64_t clerk = add_office_staff("Binu", "4826");
  const std::string signed_out =
      R"({"err":{"kind":"failed","message":"You have been signed out. Please sign in again."}})";
  // One clean student row, so that the owner's preview and run both succeed.
  const std::string upload =
      R"({"kind":"students","fileName":"a.csv","cutoff":null,"data":"data:text/csv;base64,U3R1ZGVudCBuYW1lLENsYXNzLEFkbWlzc2lvbiBkYXRlLFBhcmVudCBuYW1lLFBhcmVudCBwaG9uZQ0KRGV2aSwxMCwwMS8wNi8yMDI0LFJhdmksOTg0NzAwMDAwMg0K"})";
  const std::string centre =
      R"({"profile":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3"}})";
  // The student inserted here gets id 1, which many payloads below refer to.
  ASSERT_TRUE(
      db().run("INSERT INTO students (name, class, parent_name, parent_phone, admission_date) "
               "VALUES ('Anu', '10', 'Ravi', '9847000001', '2024-06-01')"));
  const std::string student =
      R"({"id":1,"name":"Anu","class":"10","address":null,"bloodGroup":null,"mobile":null,"parentName":"Ravi","parentPhone":"9847000001","admissionDate":"2024-06-01","discount":0,"msgLang":null,"active":true,"leftOn":null,"batches":[],"yearlyFee":0})";
  // The holidays' rows need a day of the current year and its page as today shows it.
  const Year year = current_year(db(), today_date()).value();
  // Holiday payloads use the current year's first day, so the date falls inside that year.
  const std::string holiday = R"({"original":null,"date":")" + year.starts_on + R"(","name":"Onam"})";
  const std::string holiday_date = R"({"date":")" + year.starts_on + R"("})";
  // A file that is only a backup's header: enough to be inspected.
  std::string header_file =
      "QUORVAB1" + std::string(92, '\0') + "\x50" + std::string(3, '\0') +
      R"({"centre":"Bright Future","createdAt":"2026-12-09T16:05:09","schema":2,"size":0})" +
      std::string(16, '\0');
  // The header bytes are base64-encoded into a data URL with no media type, the form the upload
  // decoder reads after the last comma.
  const std::string backup_header =
      R"({"data":"data:,)" +
      encode_base64({reinterpret_cast<const std::uint8_t*>(header_file.data()), header_file.size()}) +
      R"("})";
  // A class of an archived year, saved long ago: an office user's change needs an owner's approval.
  ASSERT_TRUE(db().exec(
      "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'per_class', 300);"
      "INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
      "VALUES (90, '2020\u201321', '2020-06-01', '2021-03-31', 1);"
      "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (90, 90, 'Old plan');"
      "INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) VALUES (7, 90, 'B-OLD', '10', 'Maths', 1, '2020-06-01', '2021-03-31', 9000, 90);"
      "INSERT INTO timetable VALUES (7, 2, '16:00', '17:00');"
      "INSERT INTO batch_students VALUES (7, 1, 9000, '2020-06-01', NULL);"
      "INSERT INTO sessions (id, batch_id, teacher_id, date, start_time, end_time, saved_at) "
      "VALUES (1, 7, 1, '2020-06-02', '16:00', '17:00', '2020-06-02T17:00:00');"
      "INSERT INTO student_attendance VALUES (1, 1, 1);"
      "INSERT INTO teacher_devices (id, teacher_id, token_hash, created_at) VALUES (5, 1, 'h', "
      "'2026-01-01T09:00:00');"));
  // Office users see teachers with pay hidden, so the expected list is shaped the same way.
  std::vector<Teacher> teachers = list_teachers(db(), year.id).value();
  hide_teacher_pay(teachers, AccessRole::Office);
  // This is the day of the archived batch's saved session.
  const Date old_class{std::chrono::year{2020}, std::chrono::June, std::chrono::day{2}};
  // The sheet and month for the archived batch are worked out now, before any command changes the
  // rows they read.
  const std::string old_sheet = commands::to_json(load_sheet(db(), 7, old_class, today_date()).value());
  const std::string old_month = commands::to_json(month_register(db(), 7, "2020-06", today_date()).value());
  // Anu owes an opening balance of the current year and paid part of it on its first day. The clock stands
  // still, so the payment the office user takes below has a known moment.
  set_test_clock(now_seconds());
  // Receipt numbers run in a series prefixed with the year's starting calendar year. The inserted
  // payment is 0001, so the one the office user takes below is 0002.
  const std::string series = "R-" + year.starts_on.substr(0, 4) + "-";
  // An opening balance of 1000 with 200 already paid. After the office user's payment of 100 the
  // receipt shows 300 paid and 700 left.
  ASSERT_TRUE(
      db().run("INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of) "
               "VALUES (1, ?1, 1000, ?2)",
               year.id, year.starts_on));
  ASSERT_TRUE(db().run(
      "INSERT INTO payments (id, student_id, academic_year_id, amount, mode, receipt_no, paid_at, taken_by) "
      "VALUES (50, 1, ?1, 200, 'upi', ?2, ?3, 1)",
      year.id, series + "0001", year.starts_on + "T00:00:00"));
  // The fees page is built from the same functions the command uses, but set to zero for
  // collected_year and overdue_amount, which its answer is expected to show.
  FeesPage fees_page;
  fees_page.year = year;
  fees_page.today = today();
  fees_page.students = year_fee_rows(db(), year.id, today_date()).value();
  fees_page.totals = fee_totals(db(), year.id, fees_page.students, today_date()).value();
  fees_page.totals.collected_year = fees_page.totals.overdue_amount = 0;
  fees_page.years = list_years(db()).value();
  // The payments the joined list gives, in the page's place for them.
  JsonWriter fees_page_json;
  // Payments are written into the page through the callback, in the place the page keeps for its
  // list.
  const std::vector<PaymentRow> year_payments = list_payments(db(), PaymentsOf::Year, year.id).value();
  write_json(fees_page_json, fees_page, [&](JsonWriter& list) {
    for (const PaymentRow& payment : year_payments)
      write_json(list, payment);
  });
  const std::string fee_detail = commands::to_json(fee_detail_of(db(), 1, year.id, today_date()).value());
  const std::string first_receipt = commands::to_json(receipt_of(db(), 50, today_date()).value());
  // The receipt for the payment the office user takes: id 51 follows 50, and the moment is the
  // stopped clock's.
  const std::string taken_receipt =
      R"({"payment":{"id":51,"studentId":1,"student":"Anu","class":"10","amount":100,"mode":"cash","reference":null,"receiptNo":")" +
      series + R"(0002","paidAt":")" + now_stamp() +
      R"(","takenBy":"Binu","cancelledAt":null,"cancelReason":null,"cancelledBy":null},"parentName":"Ravi","year":")" +
      year.name + R"(","batches":[],"total":1000,"paidToDate":300,"balance":700})";
  // The new-year input is the current year shifted one calendar year on, moving class 10 to 11.
  const std::string new_year = R"({"input":{"startsOn":")" + shift_date_years(year.starts_on, 1) +
                               R"(","endsOn":")" + shift_date_years(year.ends_on, 1) +
                               R"(","moves":[{"from":"10","to":"11"}]}})";
  const char* only_owner_starts =
      R"({"err":{"kind":"failed","message":"Only the owner can start a new year."}})";
  // Meera's pay: a day of leave and an advance today, and the current month marked paid and undone.
  const std::string leave_today = R"({"kind":"teacher","id":1,"date":")" + today() + R"(","on":true})";
  const std::string advance_today =
      R"({"advance":{"kind":"teacher","id":1,"amount":500,"date":")" + today() + R"("}})";
  // The current month is the first seven characters of today's date.
  const std::string this_month = R"({"kind":"teacher","id":1,"month":")" + today().substr(0, 7) + R"("})";
  // First, before any command below changes what it shows.
  const std::string office_dashboard =
      R"({"ok":)" +
      commands::to_json(
          dashboard_of(db(), *platform_, state_->data_dir, Viewer::Office, today_date()).value()) +
      "}";
  // The order of the cases matters, because the office user's and the owner's calls change the
  // shared database for the cases after them.
  const std::vector<AccessCase> cases = {
      {"dashboard", "{}", signed_out, office_dashboard},
      {"save_centre", centre.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change the centre's details."}})"},
      {"pin_unlock", R"({"kind":"staff","id":2})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can unlock a PIN."}})"},
      {"owner_create", R"({"owner":{}})",
       R"({"err":{"kind":"failed","message":"The owner is already set up. Sign in instead."}})",
       R"({"err":{"kind":"failed","message":"The owner is already set up. Sign in instead."}})"},
      {"office_sign_out", "{}", R"({"ok":null})", R"({"ok":null})"},
      {"students_list", R"({"query":{}})", signed_out,
       R"({"ok":[{"id":1,"name":"Anu","class":"10","parentName":"Ravi","parentPhone":"9847000001","batchCodes":[],"active":true}]})"},
      {"student_get", R"({"id":1})", signed_out, R"({"ok":)" + student + "}"},
      {"student_save",
       R"({"student":{"id":1,"name":"Anu","class":"10","parentName":"Ravi","parentPhone":"9847000001","admissionDate":"2024-06-01"}})",
       signed_out, R"({"ok":)" + student + "}"},
      {"student_set_active", R"({"id":1,"active":true})", signed_out, R"({"ok":)" + student + "}"},
      {"attendance_day", "{}", signed_out,
       R"({"ok":{"date":")" + today() + R"(","today":")" + today() + R"(","holiday":null,"classes":[]}})"},
      {"attendance_sheet", R"({"batchId":7,"date":"2020-06-02"})", signed_out, R"({"ok":)" + old_sheet + "}"},
      {"attendance_month", R"({"batchId":7,"month":"2020-06"})", signed_out, R"({"ok":)" + old_month + "}"},
      {"student_attendance", R"({"id":1})", signed_out, R"({"ok":[]})"},
      {"attendance_save", R"({"input":{"batchId":7,"date":"2020-06-02","teacherId":1,"absent":[1]}})",
       signed_out,
       R"({"err":{"kind":"invalid","problems":[["ownerApproval","This attendance was saved more than 30 minutes ago, so the owner needs to approve the change."]]}})"},
      {"year_save", R"({"startsOn":"2026-06-01","endsOn":"2027-03-31"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change the academic year."}})"},
      {"batches_page", "{}", signed_out,
       R"({"ok":{"year":)" + commands::to_json(year) + R"(,"today":")" + today() +
           R"(","batches":[],"plans":)" + commands::to_json(list_plans(db(), year.id).value()) +
           R"(,"teachers":)" + commands::to_json(teachers) + "}}"},
      {"fee_setup", "{}", signed_out,
       R"({"ok":{"year":)" + commands::to_json(year) + R"(,"plans":)" +
           commands::to_json(list_plans(db(), year.id).value()) + R"(,"today":")" + today() + R"("}})"},
      {"teachers_list", "{}", signed_out, R"({"ok":)" + commands::to_json(teachers) + "}"},
      {"teacher_save",
       R"({"teacher":{"name":"Meera","phone":"9847011111","subjects":["Maths"],"payType":"per_class","payRate":500,"pin":"4826"}})",
       signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can add teachers or change their pay and PINs."}})"},
      {"staff_list", "{}", signed_out,
       R"({"ok":[{"id":1,"name":"Asha","jobTitle":"Owner","accessRole":"owner","phone":"9847012345","email":null,"address":null,"emergencyContact":null,"photo":null,"joinedOn":null,"monthlySalary":0,"hasPin":true,"pinLocked":false,"active":true},)"
       R"({"id":2,"name":"Binu","jobTitle":null,"accessRole":"office","phone":null,"email":null,"address":null,"emergencyContact":null,"photo":null,"joinedOn":null,"monthlySalary":0,"hasPin":true,"pinLocked":false,"active":true}]})"},
      {"staff_save",
       R"({"staff":{"id":1,"name":"Asha","jobTitle":"Owner","accessRole":"owner","phone":"98470 12345"}})",
       signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can add office staff or change their pay and PINs."}})"},
      {"batch_save",
       R"({"batch":{"code":"B-1","class":"10","subject":"Maths","teacherId":1,"days":[1],"startTime":"16:00","endTime":"17:00","startDate":"2026-06-01","endDate":"2099-12-31","yearlyFee":1,"planId":1}})",
       signed_out, R"({"err":{"kind":"failed","message":"Only the owner can add or change batches."}})"},
      {"batch_delete", R"({"id":1})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can remove batches."}})"},
      {"plan_save",
       R"({"plan":{"id":null,"name":"Two terms","parts":[{"due":"2026-06-15","percent":50},{"due":"2026-10-15","percent":50}]}})",
       signed_out, R"({"err":{"kind":"failed","message":"Only the owner can change instalment plans."}})"},
      {"plan_delete", R"({"id":99})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change instalment plans."}})"},
      {"holidays_list", "{}", signed_out,
       R"({"ok":{"year":)" + commands::to_json(year) + R"(,"today":")" + today() + R"(","holidays":[]}})"},
      {"holiday_save", holiday.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change holidays."}})"},
      {"holiday_delete", holiday_date.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change holidays."}})"},
      {"fees_page", "{}", signed_out, R"({"ok":)" + fees_page_json.take() + "}"},
      {"fee_detail", R"({"studentId":1})", signed_out, R"({"ok":)" + fee_detail + "}"},
      {"receipt_get", R"({"id":50})", signed_out, R"({"ok":)" + first_receipt + "}"},
      {"payment_take", R"({"payment":{"studentId":1,"amount":100,"mode":"cash"}})", signed_out,
       R"({"ok":)" + taken_receipt + "}"},
      {"payment_cancel", R"({"id":50,"reason":"Entered twice"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can cancel a payment."}})"},
      // Backups: the password first, so that the owner's backup has something to seal to.
      {"backup_password", R"({"current":null,"password":"eight chars","again":"eight chars"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can set the backup password."}})"},
      {"backup_now", "{}", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can make a backup."}})"},
      {"backup_page", "{}", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can see backups."}})"},
      {"backup_folder", R"({"folder":null})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change where backups go."}})"},
      {"backup_inspect", backup_header.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can restore a backup."}})"},
      {"backup_restore", R"({"data":"","password":""})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can restore a backup."}})"},
      {"salary_page", "{}", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can see salaries."}})"},
      {"leave_days", R"({"kind":"teacher","id":1,"month":"2026-06"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can see salaries."}})"},
      {"leave_set", leave_today.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can record unpaid leave."}})"},
      {"advance_add", advance_today.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can give advances."}})"},
      {"advance_delete", R"({"id":1})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can give advances."}})"},
      {"salary_mark_paid", this_month.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can pay salaries."}})"},
      {"salary_unmark_paid", this_month.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can pay salaries."}})"},
      {"import_template", R"({"kind":"teachers"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can import data."}})"},
      {"import_preview", upload.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can import data."}})"},
      {"import_run", upload.c_str(), signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can import data."}})"},
      {"devices_list", "{}", signed_out,
       R"({"ok":[{"id":5,"teacherId":1,"teacherName":"Meera","label":"Phone","status":"pending","createdAt":"2026-01-01T09:00:00","decidedAt":null,"lastSeen":null}]})"},
      {"device_decide", R"({"id":5,"approve":true})", signed_out, R"({"ok":null})"},
      {"phone_setup", "{}", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can open Settings."}})"},
      {"network_accept_ip", "{}", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change Settings."}})"},
      {"network_open", R"({"url":"http://192.168.1.1/"})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change Settings."}})"},
      {"whatsapp_setup", "{}", signed_out,
       R"({"ok":)" + commands::to_json(*whatsapp::load_setup(db())) + "}"},
      {"whatsapp_save", R"({"setup":{"defaultLang":"ml","countryCode":"91","templates":[]}})", signed_out,
       R"({"err":{"kind":"failed","message":"Only the owner can change the WhatsApp messages."}})"},
      {"whatsapp_open", R"({"input":{"kind":"fee","studentId":1}})", signed_out,
       R"({"ok":{"at":")" + now_stamp() + R"(","lang":"ml"}})"},
      {"whatsapp_sent", R"({"date":"2099-01-01"})", signed_out, R"({"ok":[]})"},
      // Last: the owner's start makes another year current.
      {"new_year_plan", "{}", signed_out, only_owner_starts},
      {"new_year_start", new_year.c_str(), signed_out, only_owner_starts},
  };
  // Open to every signed-in user: the check-in commands, tested with their clock in tests/salary.
  std::vector<std::string> covered = {"app_info",      "office_people",  "office_sign_in",
                                      "checkin_punch", "checkin_people", "checkin_month"};
  // Every command named in a case joins the commands that are open to all and covered elsewhere.
  for (const auto& c : cases)
    covered.push_back(c.command);
  std::vector<std::string> table;
  for (const auto& row : commands::command_table())
    table.emplace_back(row.name);
  // Both lists are sorted so that only their contents are compared. A missing, extra or doubled
  // name makes them differ.
  std::sort(covered.begin(), covered.end());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(covered, table) << "a command joined the table without a row here";

  // Each command is called three times in turn: signed out, as the office user, then as the owner.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // With no user set, nearly every command answers as signed out.
    set_user(*state_, std::nullopt);
    EXPECT_EQ(call(c.command, c.payload), c.signed_out);
    set_user(*state_, OfficeUser{clerk, "Binu", AccessRole::Office});
    EXPECT_EQ(call(c.command, c.payload), c.office);
    set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner});
    // The owner's own set-up is done, and an empty file is no backup to restore.
    const bool refused =
        c.command == std::string("owner_create") || c.command == std::string("backup_restore");
    // The first six characters of the answer are enough to tell ok from err. Only owner_create,
    // since the owner exists, and backup_restore, given an empty file, are expected to fail for
    // the owner.
    EXPECT_EQ(call(c.command, c.payload).substr(0, 6), refused ? "{\"err\"" : "{\"ok\":");
  }
}

TEST_F(Dispatcher, MalformedRecordFromAnOfficeUserIsRefusedBeforeTheOwnerCheck) {
  // The office user is signed in after setup, so an owner-only command would otherwise be refused
  // by role.
  set_up_centre_and_owner();
  set_user(*state_, OfficeUser{9, "Binu", AccessRole::Office});
  // Arguments are decoded before the role check, so a record of the wrong type is refused as bad
  // arguments even for a caller who may not run the command.
  EXPECT_EQ(
      call("save_centre", R"({"profile":"x"})"),
      R"({"refused":"invalid args `profile` for command `save_centre`: invalid type: string \"x\", expected struct CentreProfile"})");
}

TEST_F(Dispatcher, OwnerCreateCollectsEveryProblem) {
  struct Case {
    const char* name;
    const char* owner;
    std::string problems;
  };
  // An empty object reports the name, phone and PIN together. The second PIN is compared only when
  // the first is acceptable, and an easy PIN is reported in place of the mismatch.
  const Case cases[] = {
      {"empty object", "{}",
       R"([["name","Enter the name."],["phone","Enter a mobile number."],["pin","The PIN must be 4 to 6 digits."]])"},
      {"PINs differ", R"({"name":"Asha","phone":"9847012345","pin":"2580","pinAgain":"2581"})",
       R"([["pinAgain","The two PINs don't match."]])"},
      {"bad PIN and different again", R"({"name":"Asha","phone":"9847012345","pin":"1234","pinAgain":"9"})",
       R"([["pin","That PIN is too easy to guess (like 1111 or 1234). Choose another."]])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("owner_create", std::string(R"({"owner":)") + c.owner + "}"),
              R"({"err":{"kind":"invalid","problems":)" + c.problems + "}}");
  }
  // No case writes a staff row.
  EXPECT_EQ(count("SELECT count(*) FROM staff"), 0);
}

TEST_F(Dispatcher, OwnerCreateSignsTheOwnerInAndAuditsAsThem) {
  // The name and the repeated PIN are trimmed, and "+91 98470 12345" is stored as the ten-digit
  // number. The new owner is signed in at once.
  EXPECT_EQ(call("owner_create",
                 R"({"owner":{"name":" Asha ","phone":"+91 98470 12345","pin":"2580","pinAgain":" 2580 "}})"),
            R"({"ok":{"id":1,"name":"Asha","role":"owner"}})");
  EXPECT_EQ(
      *db().one_text("SELECT name || '|' || job_title || '|' || access_role || '|' || phone FROM staff"),
      "Asha|Owner|owner|9847012345");
  // The creation is credited to the new owner's own staff id, with the name as detail.
  EXPECT_EQ(
      *db().one_text("SELECT actor_kind || ' ' || actor_id || ' ' || detail FROM audit_log WHERE action = "
                     "'owner.create'"),
      "staff 1 Asha");
  EXPECT_NE(call("app_info").find(R"("user":{"id":1,"name":"Asha","role":"owner"},"needsOwner":false)"),
            std::string::npos);
  // A second owner is refused whatever its details.
  EXPECT_EQ(call("owner_create",
                 R"({"owner":{"name":"Other","phone":"9847012345","pin":"2580","pinAgain":"2580"}})"),
            R"({"err":{"kind":"failed","message":"The owner is already set up. Sign in instead."}})");
}

TEST_F(Dispatcher, SignInAndOutWriteTheirRowsAndMoveTheSystemActor) {
  set_up_centre_and_owner();
  std::int64_t clerk = add_office_staff("Binu", "4826");
  EXPECT_EQ(call("office_sign_out"), R"({"ok":null})");
  // With nobody signed in, a "system" audit is stored with the system as actor and no id.
  ASSERT_TRUE(audit(db(), "system", {}, {}, "centre.update", std::nullopt));
  // The PIN is trimmed before it is checked.
  EXPECT_EQ(call("office_sign_in", R"({"staffId":)" + std::to_string(clerk) + R"(,"pin":" 4826 "})"),
            R"({"ok":{"id":2,"name":"Binu","role":"office"}})");
  // With an office user signed in, the same "system" audit is credited to that user instead.
  ASSERT_TRUE(audit(db(), "system", {}, {}, "centre.update", std::nullopt));
  EXPECT_EQ(call("office_sign_out"), R"({"ok":null})");
  EXPECT_EQ(call("office_sign_out"), R"({"ok":null})");  // nobody signed in: still fine, no row
  // Rows after id 2 skip the ones written during setup, leaving only this test's sign-out, audits,
  // sign-in and final sign-out.
  auto q = db().query(
      "SELECT action || ' ' || actor_kind || ' ' || ifnull(actor_id, '-') FROM audit_log WHERE id > 2 ORDER "
      "BY id");
  std::vector<std::string> rows;
  while (*q->next())
    rows.push_back(q->text(0));
  EXPECT_EQ(rows, (std::vector<std::string>{"sign_out staff 1", "centre.update system -", "sign_in staff 2",
                                            "centre.update staff 2", "sign_out staff 2"}));
}

TEST_F(Dispatcher, AppInfoSignsOutSomeoneWhoLeftAndShowsRenames) {
  set_up_centre_and_owner();
  // app_info re-reads the signed-in user's row, so a rename and a role change show on the next
  // call.
  ASSERT_TRUE(db().run("UPDATE staff SET name = 'Asha K', access_role = 'office' WHERE id = 1"));
  EXPECT_NE(call("app_info").find(R"("user":{"id":1,"name":"Asha K","role":"office"})"), std::string::npos);
  // Marking the row inactive makes app_info sign the user out.
  ASSERT_TRUE(db().run("UPDATE staff SET active = 0 WHERE id = 1"));
  EXPECT_NE(call("app_info").find(R"("user":null)"), std::string::npos);
  EXPECT_FALSE(current_user(*state_));
}

TEST_F(Dispatcher, PinUnlockClearsTheLockAndIsCreditedToTheOwner) {
  set_up_centre_and_owner();
  std::int64_t clerk = add_office_staff("Binu", "4826");
  ASSERT_TRUE(
      db().run("UPDATE staff SET failed_pins = 5, locked_at = '2026-12-14T10:00:00' WHERE id = ?1", clerk));
  // Unlocking resets the failure count and clears the lock time.
  EXPECT_EQ(call("pin_unlock", R"({"kind":"staff","id":)" + std::to_string(clerk) + "}"), R"({"ok":null})");
  EXPECT_EQ(*db().one_text("SELECT failed_pins || '|' || ifnull(locked_at, '-') FROM staff WHERE id = 2"),
            "0|-");
  // The unlock is credited to the owner, with the person's kind and id as detail.
  EXPECT_EQ(
      *db().one_text(
          "SELECT actor_kind || ' ' || actor_id || ' ' || detail FROM audit_log WHERE action = 'pin.unlock'"),
      "staff 1 staff:2");
  // A kind and id with no matching person fails with a plain message rather than being refused.
  EXPECT_EQ(call("pin_unlock", R"({"kind":"teacher","id":42})"),
            R"({"err":{"kind":"failed","message":"That person is no longer on the staff list."}})");
}

// Only the text after the last comma is decoded, or the whole text if there is no comma. It must
// be standard base64: length a multiple of four, padding only at the end, zero unused low bits,
// and no whitespace or URL-safe characters. Nothing after the comma gives zero bytes.
TEST(Upload, DecodesStrictBase64AfterTheLastComma) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  // The three bytes that "JVBE" decodes to.
  const std::vector<std::uint8_t> three = {0x25, 0x50, 0x44};  // "%PD"
  const Case cases[] = {
      {"pdf data URL", "data:application/pdf;base64,JVBE", three},
      {"bare base64", "JVBE", three},
      {"two commas", "data:x,y,JVBE", three},
      {"nothing after the comma", "data:text/plain;base64,", std::vector<std::uint8_t>{}},
      {"padded", "QQ==", std::vector<std::uint8_t>{'A'}},
      {"two groups, two padded", "QUJDRA==", std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}},
      {"two groups, one padded", "QUJDREU=", std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E'}},
      {"a stray character before the last group", "QU@DREU=", std::nullopt},
      {"stray low bits under one pad", "QUJDREV=", std::nullopt},
      {"three characters unpadded", "JVB", std::nullopt},
      {"a space inside", "JV BE", std::nullopt},
      {"a line break", "JVBE\n", std::nullopt},
      {"URL-safe alphabet", "-_-_", std::nullopt},
      {"surplus padding", "QQ===", std::nullopt},
      {"padding in the middle", "QQ==QQ==", std::nullopt},
      {"stray low bits", "QR==", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_upload(c.text);
    // The check without decoding and the decoding into a buffer of its own give the same answers.
    auto checked = CheckedUpload::check(c.text);
    auto size = upload_size(c.text);
    // The buffer is sized from upload_size, or left empty when the size cannot be worked out.
    std::vector<std::uint8_t> into(size ? *size : 0);
    // When the size fails, its error stands in for the decode, so all three errors can be
    // compared.
    auto decoded_into = size ? decode_upload_into(c.text, into) : std::unexpected(size.error());
    if (c.bytes) {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, *c.bytes);
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked->size(), c.bytes->size());
      // first(n) gives a prefix clamped to the decoded size. n runs one past the end to cover the
      // clamping.
      for (std::size_t n = 0; n <= c.bytes->size() + 1; ++n)
        EXPECT_EQ(checked->first(n),
                  std::vector(c.bytes->begin(), c.bytes->begin() + std::min(n, c.bytes->size())));
      ASSERT_TRUE(decoded_into);
      EXPECT_EQ(into, *c.bytes);
    } else {
      ASSERT_FALSE(decoded);
      // Every failure gives the same message, whatever is wrong with the text.
      EXPECT_EQ(decoded.error(), AppError::failed("Couldn't read that file."));
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), decoded.error());
      ASSERT_FALSE(decoded_into);
      EXPECT_EQ(decoded_into.error(), decoded.error());
    }
  }
}

// A large upload is decoded in runs on several threads: each run lands where it belongs, and a stray
// character anywhere in any run is refused.
TEST(Upload, DecodesALargeUploadInRuns) {
  // The size is taken from the comment above as four runs. The bytes come from a fixed-seed linear
  // congruential sequence, so the data is the same on every run and varies byte by byte.
  std::vector<std::uint8_t> bytes(3'200'001);  // four runs
  std::uint32_t state = 12345;
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
  const std::string text = "data:application/octet-stream;base64," + encode_base64(bytes);
  // The buffer is sized once from the valid text and reused for the broken copies.
  std::vector<std::uint8_t> into(upload_size(text).value());
  ASSERT_TRUE(decode_upload_into(text, into));
  EXPECT_TRUE(into == bytes);
  // The positions fall just inside the base64 after the 37-character prefix, about a third and
  // halfway through, and in the last group.
  for (const std::size_t at : {std::size_t{40}, text.size() / 3, text.size() / 2 + 1, text.size() - 7}) {
    std::string broken = text;
    // An asterisk is outside the base64 alphabet, so every broken copy must be refused.
    broken[at] = '*';
    EXPECT_FALSE(decode_upload_into(broken, into)) << at;
  }
}

}  // namespace
}  // namespace quorva
