// Check-ins through their commands, on a clock the test moves: the punch's in, out and "just now", the
// pay-type refusal before the PIN, today's list and the month's sums.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/auth.hpp"
#include "base/clock.hpp"
#include "base/dates.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// .value() throws on a stamp that won't read, failing the test instead of setting a wrong clock.
std::time_t local(std::string_view stamp) {
  return read_moment(stamp).value();
}

// The owner Asha (staff 1, PIN 2580) signed in; the clock at 09:00 on 10 June 2026.
class Checkins : public test::CommandFixture {
 protected:
  // The fixture's clock starts at this moment; punches and "today" read it, and set_test_clock
  // moves it.
  Checkins() : CommandFixture(local("2026-06-10T09:00:00")) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
  }
  // Each teacher gets a rate of 100 and a PIN hashed through the platform; the returned row id is
  // what punch takes.
  std::int64_t teacher(const std::string& name, const std::string& pay_type, const std::string& pin) {
    EXPECT_TRUE(db().run("INSERT INTO teachers (name, pay_type, pay_rate, pin_hash) VALUES (?1, ?2, 100, ?3)",
                         name, pay_type, hash_pin(*platform_, pin)));
    return db().last_insert_rowid();
  }
  // The column name goes into the SQL text as it is, so it must be one of the checkins table's
  // person columns. out as nullopt stores NULL, an open check-in.
  void checkin(std::string_view column, std::int64_t id, const std::string& in,
               std::optional<std::string> out) {
    EXPECT_TRUE(
        db().run(fmt::format("INSERT INTO checkins ({}, check_in, check_out) VALUES (?1, ?2, ?3)", column),
                 id, in, out));
  }
  // A reply without "ok" fails the expectation and gives a null json.
  nlohmann::json ok(std::string_view name, std::string_view payload) {
    const auto answer = nlohmann::json::parse(call(name, payload));
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.value("ok", nlohmann::json());
  }
  std::string punch(std::string_view kind, std::int64_t id, std::string_view pin) {
    // The values go into the JSON text as they are, so kind and pin must not contain quotes.
    return call("checkin_punch", fmt::format(R"({{"kind":"{}","id":{},"pin":"{}"}})", kind, id, pin));
  }
};

// A first press checks in. A second press 30 seconds later is refused as "just now" and leaves
// every check_out as it was. At one minute the same PIN checks out and the audit log records the
// check-out. A press hours later starts a second row.
TEST_F(Checkins, APunchChecksInThenOutAndASecondPressIsNotACheckOut) {
  EXPECT_EQ(punch("staff", 1, "2580"), R"({"ok":{"name":"Asha","action":"in","at":"2026-06-10T09:00:00"}})");
  set_test_clock(local("2026-06-10T09:00:30"));
  const std::string before =
      db().one_text("SELECT group_concat(coalesce(check_out, '-')) FROM checkins")->value();
  EXPECT_EQ(punch("staff", 1, "2580"),
            R"({"err":{"kind":"failed","message":"Asha checked in at 9:00 AM just now."}})");
  EXPECT_EQ(db().one_text("SELECT group_concat(coalesce(check_out, '-')) FROM checkins")->value(), before);
  set_test_clock(local("2026-06-10T09:01:00"));
  EXPECT_EQ(punch("staff", 1, "2580"), R"({"ok":{"name":"Asha","action":"out","at":"2026-06-10T09:01:00"}})");
  EXPECT_EQ(count("SELECT count(*) FROM checkins WHERE check_out = '2026-06-10T09:01:00'"), 1);
  EXPECT_EQ(
      db().one_text("SELECT actor_kind || ' ' || actor_id || ' ' || action || ' ' || detail FROM audit_log "
                    "ORDER BY id DESC LIMIT 1")
          ->value(),
      "staff 1 checkin.out Asha");
  set_test_clock(local("2026-06-10T13:00:00"));
  EXPECT_EQ(punch("staff", 1, "2580"), R"({"ok":{"name":"Asha","action":"in","at":"2026-06-10T13:00:00"}})");
  EXPECT_EQ(count("SELECT count(*) FROM checkins"), 2);
}

// Yesterday's row, never closed, is not closed by today's press. A new row opens, leaving two rows
// with no check-out.
TEST_F(Checkins, YesterdaysOpenRowStaysOpenAndTodayStartsAnew) {
  checkin("staff_id", 1, "2026-06-09T09:00:00", std::nullopt);
  EXPECT_EQ(punch("staff", 1, "2580"), R"({"ok":{"name":"Asha","action":"in","at":"2026-06-10T09:00:00"}})");
  EXPECT_EQ(count("SELECT count(*) FROM checkins WHERE check_out IS NULL"), 2);
}

// Teachers paid per class or per hour are refused by their pay type even with a wrong PIN, and
// failed_pins stays 0, so their PIN is never tried. A monthly teacher with a wrong PIN gets the
// PIN problem with 4 tries left, and an unknown id is refused; no row is written until the right
// PIN checks in.
TEST_F(Checkins, TeachersPaidByClassOrHourAreTurnedAwayBeforeThePin) {
  const auto per_class = teacher("Meera", "per_class", "1111");
  const auto per_hour = teacher("Ravi", "per_hour", "2222");
  const auto monthly = teacher("Sara", "monthly", "3333");
  EXPECT_EQ(
      punch("teacher", per_class, "9999"),
      R"({"err":{"kind":"failed","message":"Meera is paid per class, so their classes are counted from attendance. No check-in needed."}})");
  EXPECT_EQ(
      punch("teacher", per_hour, "2222"),
      R"({"err":{"kind":"failed","message":"Ravi is paid by the hour, so their classes are counted from attendance. No check-in needed."}})");
  EXPECT_EQ(count("SELECT failed_pins FROM teachers WHERE name = 'Meera'"), 0);
  EXPECT_EQ(punch("teacher", monthly, "0000"),
            R"({"err":{"kind":"invalid","problems":[["pin","Wrong PIN. 4 tries left before it locks."]]}})");
  EXPECT_EQ(punch("teacher", 999, "0000"),
            R"({"err":{"kind":"failed","message":"That person is no longer on the staff list."}})");
  EXPECT_EQ(count("SELECT count(*) FROM checkins"), 0);
  EXPECT_EQ(
      ok("checkin_punch", fmt::format(R"({{"kind":"teacher","id":{},"pin":"3333"}})", monthly))["action"],
      "in");
}

TEST_F(Checkins, TodaysListHoldsWhoMayCheckInByLowerCasedName) {
  ASSERT_TRUE(
      db().exec("INSERT INTO staff (name, job_title, access_role) VALUES ('Évan', '', 'office'), ('ébin', "
                "'Accountant', 'office'),"
                " ('Gone', NULL, 'office');"
                "UPDATE staff SET active = 0 WHERE name = 'Gone';"
                "UPDATE staff SET job_title = '' WHERE id = 1;"
                "INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('bala', 'monthly', 100), ('Per "
                "class', 'per_class', 1);"));
  checkin("staff_id", 1, "2026-06-10T08:00:00", "2026-06-10T08:30:00");
  checkin("staff_id", 1, "2026-06-10T08:45:00", std::nullopt);
  checkin("staff_id", 2, "2026-06-09T08:00:00", std::nullopt);
  const nlohmann::json people = ok("checkin_people", "{}");
  std::vector<std::string> listed;
  for (const auto& p : people)
    listed.push_back(p["name"].get<std::string>() + " · " + p["role"].get<std::string>());
  // Sorted by lower-cased name, with é after every ASCII letter. Inactive staff and the per-class
  // teacher are left out. Roles: the owner shows "Owner" even with a blank title, teachers show
  // "Teacher", a set title shows as it is, and a blank staff title shows "Office staff".
  EXPECT_EQ(listed, (std::vector<std::string>{"Asha · Owner", "bala · Teacher", "ébin · Accountant",
                                              "Évan · Office staff"}));
  // The owner's later row, still open, is the one shown, not the earlier closed one.
  EXPECT_EQ(people[0]["checkIn"], "2026-06-10T08:45:00");
  EXPECT_TRUE(people[0]["checkOut"].is_null());
  EXPECT_EQ(people[0]["hasPin"], true);
  EXPECT_TRUE(people[3]["checkIn"].is_null());  // yesterday's row is not today's
  // No PIN hash was stored for this person.
  EXPECT_EQ(people[3]["hasPin"], false);
}

// Each check-in is rounded to the nearest whole minute, half a minute going up: 8 h 30 min 29 s
// gives 510, 30 s and 31 s give 511 each, 510 + 511 + 511 = 1532. Days counts the distinct June
// days with a row (4), and 20 seconds gives 0 minutes. Only the open row from an earlier day
// counts as a forgotten check-out; the row before the month is left out.
TEST_F(Checkins, TheMonthSumsWholeMinutesPerCheckInAndCountsForgottenCheckOuts) {
  const auto sara = teacher("sara", "monthly", "3333");
  checkin("staff_id", 1, "2026-06-01T09:00:00", "2026-06-01T17:30:29");
  checkin("staff_id", 1, "2026-06-02T09:00:00", "2026-06-02T17:30:30");
  checkin("staff_id", 1, "2026-06-03T09:00:00", "2026-06-03T17:30:31");
  checkin("staff_id", 1, "2026-06-03T18:00:00", std::nullopt);  // yesterday-or-before, open
  checkin("staff_id", 1, "2026-06-10T09:00:00", std::nullopt);  // open today: not forgotten yet
  checkin("staff_id", 1, "2026-05-31T09:00:00", "2026-05-31T10:00:00");
  checkin("teacher_id", sara, "2026-06-04T10:00:00", "2026-06-04T10:00:20");
  // The pay type changes after the rows are stored; the teacher's check-ins still count.
  ASSERT_TRUE(db().run("UPDATE teachers SET pay_type = 'per_class'"));  // still in the month's sums
  EXPECT_EQ(call("checkin_month", R"({"month":"2026-06"})"),
            R"({"ok":[{"kind":"staff","id":1,"name":"Asha","days":4,"minutes":1532,"noCheckOut":1},)"
            R"({"kind":"teacher","id":1,"name":"sara","days":1,"minutes":0,"noCheckOut":0}]})");
  // Any month text not strictly four digits, a dash and two digits is answered "Pick a month.".
  for (const char* month : {"2026-13", "2026-6", "%", ""}) {
    SCOPED_TRACE(month);
    EXPECT_EQ(call("checkin_month", fmt::format(R"({{"month":"{}"}})", month)),
              R"({"err":{"kind":"failed","message":"Pick a month."}})");
  }
}

TEST_F(Checkins, NobodySignedInIsSentBack) {
  // With no user set, each check-in command gives the signed-out message.
  set_user(*state_, std::nullopt);
  const std::pair<const char*, const char*> calls[] = {
      {"checkin_people", "{}"},
      {"checkin_month", R"({"month":"2026-06"})"},
      {"checkin_punch", R"({"kind":"staff","id":1,"pin":"2580"})"}};
  for (const auto& [name, payload] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, payload),
              R"({"err":{"kind":"failed","message":"You have been signed out. Please sign in again."}})");
  }
}

}  // namespace
}  // namespace quorva
