/*
 * Runs the phone HTTP API end to end against a live server: PIN sign-in with device tokens, office
 * approval and blocking of phones, today's classes, attendance saves with their time checks,
 * session expiry, and a per-address sign-in throttle that limits how many PINs one address can
 * lock. The fixture fixes the wall clock and builds a centre with one PIN-holding teacher, a batch
 * meeting today and one student. Several tests start the server with a throttle clock that only
 * moves when the test calls turn(). That clock ignores set_test_clock, and its reads are counted
 * so a test can tell when the throttle has acted. Office-side actions go through call().
 */
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "attendance/attendance_fixture.hpp"
#include "backup/backup_support.hpp"
#include "phone/phone.hpp"
#include "phone/phone_server_fixture.hpp"

namespace quorva::test {
namespace {

using nlohmann::json;

constexpr std::time_t kWednesday1630 = 1784113200;  // 2026-07-15T16:30:00 in Kochi

// A centre with a teacher (PIN 4826) whose class meets today 16:00 to 17:00, and one student.
class PhoneApi : public PhoneServerFixture {
 protected:
  // Fixing the wall clock here makes "today" the day of the fixed moment, so the batch's meeting
  // day falls today.
  PhoneApi() : PhoneServerFixture(kWednesday1630) {}
  void SetUp() override {
    PhoneServerFixture::SetUp();
    set_up_centre_and_owner();
    CentreBuilder centre(db(), today_date());
    teacher_ = centre.add_teacher("Meera");
    ASSERT_TRUE(
        db().run("UPDATE teachers SET pin_hash = ?1 WHERE id = ?2", hash_pin(*platform_, "4826"), teacher_));
    batch_ = centre.add_batch({.teacher = teacher_, .days = {3}});
    student_ = centre.add_student("Anu", {batch_}, "2026-06-01");
  }

  // token_json is inserted raw into the body: "null" for a phone with no token, or a quoted token
  // string. The User-Agent header is sent only when given, and the server builds the device's
  // label from it.
  HttpAnswer login(const std::string& token_json = "null", const std::string& agent = "") {
    std::map<std::string, std::string> headers;
    if (!agent.empty()) headers["User-Agent"] = agent;
    return http_post_json(
        port(), "/api/login",
        R"({"teacherId":)" + std::to_string(teacher_) + R"(,"pin":"4826","deviceToken":)" + token_json + "}",
        headers);
  }
  // Without an explicit centre the real centre id is fetched first. The date is the first ten
  // characters of marked_at, so a malformed time still sends a plausible date. The device token
  // goes in X-Device, not a session.
  HttpAnswer save(const std::string& token, const std::string& marked_at, const std::string& centre = "") {
    const std::string centre_id =
        centre.empty() ? json::parse(http_get(port(), "/api/centre").body)["centreId"].get<std::string>()
                       : centre;
    const json body = {{"centreId", centre_id},
                       {"batchId", batch_},
                       {"date", marked_at.substr(0, 10)},
                       {"absent", {student_}},
                       {"markedAt", marked_at}};
    return http_post_json(port(), "/api/attendance", body.dump(), {{"X-Device", token}});
  }
  // Empty when the answer has no "message" field.
  std::string message(const HttpAnswer& answer) { return json::parse(answer.body).value("message", ""); }
  // A teacher stored with a PIN, as the Staff screen would leave them.
  std::int64_t teacher_with_pin(CentreBuilder& centre, const std::string& name, const std::string& pin) {
    const std::int64_t id = centre.add_teacher(name);
    EXPECT_TRUE(db().run("UPDATE teachers SET pin_hash = ?1 WHERE id = ?2", hash_pin(*platform_, pin), id));
    return id;
  }
  // A sign-in without a device token from a phone at the address from.
  HttpAnswer sign_in(std::int64_t teacher, const std::string& pin, const std::string& from = "127.0.0.1") {
    // Unlike login, the body has no deviceToken key. The last argument sets the address the server
    // sees, and the throttle counts by that address.
    return http_request(
        port(), boost::beast::http::verb::post, "/api/login", {{"Content-Type", "application/json"}},
        R"({"teacherId":)" + std::to_string(teacher) + R"(,"pin":")" + pin + "\"}", "127.0.0.1", from);
  }
  // Each entry in "problems" is a pair, and index 1 holds the text shown to the teacher.
  std::string pin_problem(const HttpAnswer& answer) {
    return json::parse(answer.body)["problems"][0][1].get<std::string>();
  }
  std::vector<std::int64_t> staff_room();
  std::string me(const std::string& session) {
    return http_get(port(), "/api/me", {{"X-Session", session}}).body;
  }
  using Steady = std::chrono::steady_clock;
  // Starts the server with its throttle on a steady clock that the test turns and whose reads it counts.
  void start_on_turned_clock() {
    // The time point is built only from ticks_, so throttle time moves only with turn(). Both
    // fields are atomic because server threads read them while the test thread writes.
    start({.throttle_clock = [this] {
      ++clock_reads_;
      return Steady::time_point(Steady::duration(ticks_.load()));
    }});
  }
  void turn(Steady::duration by) { ticks_ += by.count(); }

  std::atomic<Steady::rep> ticks_{0};
  std::atomic<int> clock_reads_{0};

  std::int64_t teacher_ = 0;
  std::int64_t batch_ = 0;
  std::int64_t student_ = 0;
};

TEST_F(PhoneApi, SignInApprovalClassesAndSavesFromAPhone) {
  const HttpAnswer first = login("null", "Mozilla/5.0 (Linux; Android 14) SamsungBrowser/24.0 Chrome/117");
  ASSERT_EQ(first.status, 200u) << first.body;
  const json signed_in = json::parse(first.body);
  EXPECT_EQ(signed_in["name"], "Meera");
  EXPECT_EQ(signed_in["status"], "pending");
  const std::string device = signed_in["deviceToken"];
  const std::string session = signed_in["session"];
  // A new phone receives a 64-character token. Its row starts pending with created_at equal to
  // last_seen, and its label comes from the User-Agent.
  EXPECT_EQ(device.size(), 64u);
  EXPECT_EQ(
      count("SELECT count(*) FROM teacher_devices WHERE status = 'pending' AND created_at = last_seen AND "
            "label = 'Android \u00b7 Samsung Internet'"),
      1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'device.new' AND actor_kind = 'teacher' AND "
                  "detail = 'Android \u00b7 Samsung Internet'"),
            1);

  // While pending, /api/me reports it, and both classes and saves are refused with the same
  // waiting message.
  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).body, R"({"status":"pending"})");
  EXPECT_EQ(message(http_get(port(), "/api/my-class", {{"X-Session", session}})),
            "This phone is still waiting for the office to approve it.");
  EXPECT_EQ(message(save(device, "2026-07-15T16:30:00")),
            "This phone is still waiting for the office to approve it.");

  // count() returns the first column of the first row, so here it reads the id of the only device.
  const std::int64_t id = count("SELECT id FROM teacher_devices");
  ASSERT_EQ(call("device_decide", R"({"id":)" + std::to_string(id) + R"(,"approve":true})"),
            R"({"ok":null})");
  EXPECT_EQ(
      count("SELECT count(*) FROM audit_log WHERE action = 'device.approve' AND actor_kind = 'staff' AND "
            "actor_id = 1 AND detail = '{\"phone\":\"Android \u00b7 Samsung "
            "Internet\",\"teacher\":\"Meera\"}'"),
      1);
  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).body, R"({"status":"approved"})");
  const json again = json::parse(login("\"" + device + "\"").body);
  EXPECT_EQ(again["status"], "approved");
  // Signing in again with an already known token issues no new token.
  EXPECT_TRUE(again["deviceToken"].is_null());

  const json today = json::parse(http_get(port(), "/api/my-class", {{"X-Session", session}}).body);
  ASSERT_EQ(today["classes"].size(), 1u) << today.dump();
  const json& c = today["classes"][0];
  EXPECT_EQ(today["date"], "2026-07-15");
  EXPECT_EQ(today["teacher"], "Meera");
  // The class meets 16:00 to 17:00. With earlyMinutes 15 and lateMinutes 30 (see /api/centre
  // below), the phone window runs from 15:45 to 17:30.
  EXPECT_EQ(c["opensAt"], "15:45");
  EXPECT_EQ(c["closesAt"], "17:30");
  EXPECT_EQ(c["window"], "open");
  EXPECT_TRUE(c["note"].is_null());
  EXPECT_EQ(c["students"].size(), 1u);

  const HttpAnswer saved = save(device, "2026-07-15T16:20:00");
  EXPECT_EQ(saved.body,
            R"({"result":"saved","message":"B-10-MAT: 0 present, 1 absent","present":0,"absent":1})");
  // The same markedAt again is answered "kept", not saved twice. An earlier markedAt is refused
  // with the time of the save that stands.
  EXPECT_EQ(json::parse(save(device, "2026-07-15T16:20:00").body)["result"], "kept");
  EXPECT_EQ(json::parse(save(device, "2026-07-15T16:10:00").body)["message"],
            "B-10-MAT was already saved by this or another phone at 4:20 PM.");
  // A time written leniently would sort after "16:20:00" as text and be "kept" by mistake.
  EXPECT_EQ(message(save(device, "2026-07-15T9:05:00")),
            "The phone sent a time Quorva doesn't understand. Update the phone's date and time.");

  // A full disk or a read-only database is a fault: the phone keeps its record; a rule's refusal stays 422.
  ASSERT_TRUE(db().exec("PRAGMA query_only = 1"));
  // Under query_only every write fails, so a save is answered 503, which leaves the phone holding
  // its record to retry. A wrong centre is refused before any write and stays 422.
  EXPECT_EQ(save(device, "2026-07-15T16:25:00").status, 503u);
  EXPECT_EQ(save(device, "2026-07-15T16:25:00", "another centre").status, 422u);
  ASSERT_TRUE(db().exec("PRAGMA query_only = 0"));
  // Only the 16:20 session exists, so neither the refused nor the failed saves wrote a row.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE saved_at = '2026-07-15T16:20:00'"), 1);

  ASSERT_TRUE(db().run("UPDATE teachers SET active = 0 WHERE id = ?1", teacher_));
  // Deactivating the teacher refuses both classes and saves through a session and device that
  // still exist.
  EXPECT_EQ(message(http_get(port(), "/api/my-class", {{"X-Session", session}})),
            "Meera is marked as no longer working here.");
  EXPECT_EQ(message(save(device, "2026-07-15T16:26:00")), "Meera is marked as no longer working here.");
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE saved_at = '2026-07-15T16:20:00'"), 1);

  EXPECT_EQ(
      http_request(port(), boost::beast::http::verb::post, "/api/logout", {{"X-Session", session}}).status,
      204u);
  // After logout, the session is unknown and is answered 401.
  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).status, 401u);
}

TEST_F(PhoneApi, SaveChecksAtTheirBoundaries) {
  const std::string device = json::parse(login().body)["deviceToken"];
  ASSERT_TRUE(db().exec("UPDATE teacher_devices SET status = 'approved'"));
  // Boundaries around the fixed 16:30: the window opens at exactly 15:45:00, and a time up to five
  // minutes ahead of the PC is accepted, so 16:35:00 saves while 16:35:01 does not. A date eight
  // days earlier is too old, and a space in place of the T is not understood.
  EXPECT_EQ(message(save(device, "2026-07-15T15:44:59")),
            "B-10-MAT can be marked on the phone from 3:45 PM to 5:30 PM. Ask the office to enter it.");
  EXPECT_EQ(message(save(device, "2026-07-15T16:35:01")),
            "The phone's clock is ahead of the office PC. Set the phone's date and time to automatic.");
  EXPECT_EQ(
      message(save(device, "2026-07-07T16:30:00")),
      "This was marked on 7 Jul 2026 and is too old to send from the phone. Ask the office to enter it.");
  EXPECT_EQ(message(save(device, "2026-07-15 16:00:00")),
            "The phone sent a time Quorva doesn't understand. Update the phone's date and time.");
  EXPECT_EQ(json::parse(save(device, "2026-07-15T15:45:00").body)["result"], "saved");
  EXPECT_EQ(json::parse(save(device, "2026-07-15T16:35:00").body)["result"], "saved");
  // Far ahead, past where a clock of nanoseconds ends (11 April 2262), is still just ahead.
  for (const char* marked_at : {"2262-04-12T00:00:00", "2300-01-01T16:30:00", "9999-12-31T23:59:59"}) {
    SCOPED_TRACE(marked_at);
    EXPECT_EQ(message(save(device, marked_at)),
              "The phone's clock is ahead of the office PC. Set the phone's date and time to automatic.");
  }
}

TEST_F(PhoneApi, SessionsEndAfterTwelveHoursAndUnknownTokensAre401) {
  const std::string session = json::parse(login().body)["session"];
  // Empty, blank, unknown and non-ASCII session tokens are all answered 401 rather than an error.
  for (const char* bad : {"", "   ", "nope", "caf\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", bad}}).status, 401u);
  }
  // 43200 seconds is twelve hours: the session still works one second before that and is gone at
  // exactly that moment.
  set_test_clock(kWednesday1630 + 43199);
  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).status, 200u);
  set_test_clock(kWednesday1630 + 43200);
  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).status, 401u);
  // A blank device token and an unknown one get different messages.
  EXPECT_EQ(message(http_post_json(port(), "/api/attendance", "{}", {{"X-Device", " "}})),
            "This phone isn't registered. Sign in again.");
  EXPECT_EQ(message(http_post_json(port(), "/api/attendance", "{}", {{"X-Device", "unknown"}})),
            "This phone isn't registered here. Sign in again.");
}

// The staff room: Meera and four more teachers, all with the PIN 4826.
std::vector<std::int64_t> PhoneApi::staff_room() {
  // The fixture's teacher comes first, so index 0 is always the one built in SetUp.
  CentreBuilder centre(db(), today_date());
  std::vector<std::int64_t> teachers{teacher_};
  for (const char* name : {"Ravi", "Sita", "Tom", "Uma"})
    teachers.push_back(teacher_with_pin(centre, name, "4826"));
  return teachers;
}

TEST_F(PhoneApi, OneTeachersTyposLockOnlyTheirPinAndFailuresOnOthersTurnThePhoneAway) {
  const std::vector<std::int64_t> staff_room = this->staff_room();
  // Meera's five typos lock her PIN, as they would on her own phone.
  for (int i = 0; i < 4; ++i)
    (void)sign_in(staff_room[0], "0000");
  // The fifth consecutive wrong PIN locks it, and after that even the right PIN gets the locked
  // message.
  EXPECT_EQ(pin_problem(sign_in(staff_room[0], "0000")),
            "Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.");
  EXPECT_EQ(pin_problem(sign_in(staff_room[0], "4826")),
            "This PIN is locked after 5 wrong tries. Ask the owner to unlock it on the Staff screen.");
  // Behind the same router, Ravi signs in; his typo and Sita's count against that address.
  EXPECT_EQ(sign_in(staff_room[1], "4826").status, 200u);
  EXPECT_EQ(pin_problem(sign_in(staff_room[1], "0000")), "Wrong PIN. 4 tries left before it locks.");
  // One failure for the second teacher and three more on the third and fourth make four failures
  // on unlocked PINs.
  for (const std::int64_t teacher : {staff_room[2], staff_room[2], staff_room[3]})
    EXPECT_EQ(sign_in(teacher, "0000").status, 422u);
  // Four failures on other teachers than Meera: a fifth could lock a second PIN, so the address is
  // turned away before any PIN is checked, even the right one.
  for (const auto& [teacher, pin] :
       {std::pair{staff_room[4], "0000"}, {staff_room[4], "4826"}, {staff_room[1], "4826"}}) {
    const HttpAnswer refused = sign_in(teacher, pin);
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.header("content-type"), "application/json");
    EXPECT_EQ(message(refused),
              "Too many sign-ins failed on this phone. Wait a few minutes, then try again.");
  }
  // One lock, and exactly the four counted failures left on unlocked PINs: the refused attempts
  // added nothing.
  EXPECT_EQ(count("SELECT count(*) FROM teachers WHERE locked_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT sum(failed_pins) FROM teachers WHERE locked_at IS NULL"), 4);
  // Another address is served.
  EXPECT_EQ(sign_in(staff_room[4], "4826", "127.0.0.2").status, 200u);
}

TEST_F(PhoneApi, ABurstOfWrongPinsFromOneAddressLocksAtMostOneTeacher) {
  const std::vector<std::int64_t> staff_room = this->staff_room();
  // Sixteen at once over four teachers: enough to lock three, were each compared before any counted.
  std::vector<std::int64_t> burst;
  for (std::size_t i = 0; i < 4; ++i)
    burst.insert(burst.end(), i < 3 ? 5 : 1, staff_room[i]);
  std::vector<HttpAnswer> answers(burst.size());
  // The latch releases all sixteen threads together so the requests overlap in the server.
  std::latch start(static_cast<std::ptrdiff_t>(burst.size()));
  std::vector<std::thread> phones;
  for (std::size_t i = 0; i < burst.size(); ++i)
    phones.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = sign_in(burst[i], "0000");
    });
  for (auto& phone : phones)
    phone.join();
  EXPECT_LE(count("SELECT count(*) FROM teachers WHERE locked_at IS NOT NULL"), 1);
  // Up to five on the teacher it failed most, and under five on the rest: each counted, then refused.
  EXPECT_LE(count("SELECT sum(failed_pins) FROM teachers"), 9);
  const auto refused =
      std::ranges::count_if(answers, [](const HttpAnswer& answer) { return answer.status == 429; });
  const auto wrong =
      std::ranges::count_if(answers, [](const HttpAnswer& answer) { return answer.status == 422; });
  // Each 422 matches exactly one stored failure, so no failure was lost or counted twice under
  // concurrency.
  EXPECT_EQ(wrong, count("SELECT sum(failed_pins) FROM teachers"));
  EXPECT_EQ(refused + wrong, 16);
}

TEST_F(PhoneApi, TheThrottleCountsOnASteadyClockThatTheWallClockSetBackLeavesAlone) {
  start_on_turned_clock();
  const std::vector<std::int64_t> staff_room = this->staff_room();
  // The PC's clock runs a day ahead while the phone locks Meera's PIN and fails once on each other teacher.
  set_test_clock(kWednesday1630 + 86400);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(sign_in(staff_room[0], "0000").status, 422u);
  for (std::size_t i = 1; i < staff_room.size(); ++i)
    ASSERT_EQ(sign_in(staff_room[i], "0000").status, 422u);
  // Five failures lock the first PIN, then one failure on each of the four others holds the
  // address.
  EXPECT_EQ(sign_in(staff_room[1], "0000").status, 429u);
  // The clock is put right: the lock still counts ten minutes, no more.
  set_test_clock(kWednesday1630);
  EXPECT_EQ(sign_in(staff_room[1], "0000").status, 429u);
  // The hold lasts exactly ten minutes of throttle time: refused at 9:59 even with the right PIN,
  // served at 10:00.
  turn(std::chrono::minutes(10) - std::chrono::seconds(1));
  EXPECT_EQ(sign_in(staff_room[1], "4826").status, 429u);
  turn(std::chrono::seconds(1));
  EXPECT_EQ(sign_in(staff_room[1], "4826").status, 200u);
}

TEST_F(PhoneApi, OneAddressLocksAtMostOnePinInTenMinutesOrInOneRunHoweverLongItGoesOn) {
  struct Case {
    const char* name;
    bool restart;  // the program starts again between windows, with the counts as the last run left them
  };
  for (const Case& c : {Case{"ten minutes apart", false}, Case{"a restart between", true}}) {
    SCOPED_TRACE(c.name);
    // Each case restarts the server, so the second case begins with no throttle memory but with
    // the stored counts the first case left.
    start_on_turned_clock();
    const std::vector<std::int64_t> staff_room = this->staff_room();
    const auto locked = [&](std::int64_t teacher) {
      return count("SELECT locked_at IS NOT NULL FROM teachers WHERE id = " + std::to_string(teacher)) == 1;
    };
    const auto locked_in_room = [&] { return std::ranges::count_if(staff_room, locked); };
    // Each window the phone sends wrong PINs for each teacher whose PIN isn't locked yet, as many as it
    // is let, so that each starts where the last one left the stored counts.
    for (int window = 1; window <= 4; ++window) {
      SCOPED_TRACE(window);
      const auto locked_before = locked_in_room();
      for (const std::int64_t teacher : staff_room)
        for (int i = 0; i < 5 && !locked(teacher); ++i)
          if (sign_in(teacher, "0000").status != 422) break;
      EXPECT_LE(locked_in_room() - locked_before, 1);
      if (c.restart)
        start_on_turned_clock();
      else
        turn(std::chrono::minutes(10));
    }
  }
}

TEST_F(PhoneApi, OneWrongPinOnEachOfFiveTeachersTurnsTheAddressAwayForTenMinutesOnly) {
  const std::vector<std::int64_t> staff_room = this->staff_room();
  CentreBuilder centre(db(), today_date());
  // A sixth teacher, who has no failures, to test the hold on an address with a right PIN.
  const std::int64_t vani = teacher_with_pin(centre, "Vani", "4826");
  // Five teachers behind the staff router each mistype once, and their counts keep it.
  for (const auto wait : {Steady::duration(std::chrono::minutes(10) + std::chrono::seconds(1)),
                          Steady::duration(std::chrono::days(1))}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    start_on_turned_clock();
    for (const std::int64_t teacher : staff_room)
      ASSERT_EQ(sign_in(teacher, "0000").status, 422u);
    EXPECT_EQ(sign_in(vani, "4826").status, 429u);
    turn(wait);
    EXPECT_EQ(sign_in(vani, "4826").status, 200u);
  }
}

TEST_F(PhoneApi, TeachersLeftAtFourWrongTriesAreNotAllLockedByOneBurstFromOneAddress) {
  const std::vector<std::int64_t> staff_room = this->staff_room();
  // Every teacher starts one wrong try from a lock, so each wrong PIN let through could lock a
  // teacher.
  ASSERT_TRUE(db().run("UPDATE teachers SET failed_pins = 4"));
  std::vector<HttpAnswer> answers(2 * staff_room.size());
  std::latch start(static_cast<std::ptrdiff_t>(answers.size()));
  {
    // Leaving this scope destroys the jthreads, which joins them, so the checks below see every
    // answer.
    std::vector<std::jthread> phones;
    for (std::size_t i = 0; i < answers.size(); ++i)
      phones.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = sign_in(staff_room[i % staff_room.size()], "0000");
      });
  }
  EXPECT_LE(count("SELECT count(*) FROM teachers WHERE locked_at IS NOT NULL"), 1);
  EXPECT_TRUE(std::ranges::all_of(
      answers, [](const HttpAnswer& answer) { return answer.status == 422 || answer.status == 429; }));

  // A teacher still at four: a wrong PIN could lock them too, so even their right one is not compared
  // here, until the owner clears their count on the Staff screen, which the next sign-in sees.
  const auto at_four = std::ranges::find_if(staff_room, [&](std::int64_t teacher) {
    return count("SELECT failed_pins FROM teachers WHERE id = " + std::to_string(teacher)) == 4;
  });
  ASSERT_NE(at_four, staff_room.end());
  // A teacher still at four is refused even with the right PIN, because comparing it could lock a
  // second PIN. Once pin_unlock clears the count, the next sign-in is served.
  EXPECT_EQ(sign_in(*at_four, "4826").status, 429u);
  ASSERT_EQ(call("pin_unlock", R"({"kind":"teacher","id":)" + std::to_string(*at_four) + "}"),
            R"({"ok":null})");
  EXPECT_EQ(sign_in(*at_four, "4826").status, 200u);
}

TEST_F(PhoneApi, ALockedPinTriedAgainHoldsAColleagueNoLongerThanTenMinutesFromTheLock) {
  struct Case {
    const char* name;
    const char* from;  // where the locked PIN is tried again
    const char* pin;
    std::chrono::minutes every;
  };
  const Case cases[] = {
      {"she taps again at the router", "127.0.0.1", "4826", std::chrono::minutes(4)},
      {"another address sends her id", "127.0.0.2", "0000", std::chrono::minutes(9)},
  };
  const std::vector<std::int64_t> staff_room = this->staff_room();
  const std::int64_t meera = staff_room[0];
  const std::int64_t ravi = staff_room[1];
  // Sets a teacher to four failures with no lock, one wrong try away from locking.
  const auto one_try_from_a_lock = [&](std::int64_t teacher) {
    ASSERT_TRUE(db().run("UPDATE teachers SET failed_pins = 4, locked_at = NULL WHERE id = ?1", teacher));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_on_turned_clock();
    one_try_from_a_lock(meera);
    one_try_from_a_lock(ravi);
    // Meera mistypes at the staff router and her PIN locks; Ravi, one try from his own lock, waits.
    ASSERT_EQ(pin_problem(sign_in(meera, "0000")),
              "Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.");
    // Right after the lock the second teacher, also at four, is held back.
    ASSERT_EQ(sign_in(ravi, "4826").status, 429u);
    Steady::duration since_lock{};
    // Steps the throttle clock by c.every while the next step stays within until, retrying the
    // locked PIN at each step. It then turns the remainder so since_lock lands exactly on until.
    // For every=4 min and until=10 min: tries at 4 and 8, then 2 more minutes. Retries on a locked
    // PIN must not push back the end of the hold.
    const auto tried_again_until = [&](Steady::duration until) {
      for (; since_lock + c.every <= until; since_lock += c.every) {
        turn(c.every);
        EXPECT_EQ(pin_problem(sign_in(meera, c.pin, c.from)),
                  "This PIN is locked after 5 wrong tries. Ask the owner to unlock it on the Staff screen.");
      }
      turn(until - since_lock);
      since_lock = until;
    };
    tried_again_until(std::chrono::minutes(10));
    // Ten minutes after the lock, however often the locked PIN was retried, the colleague is
    // served.
    EXPECT_EQ(sign_in(ravi, "4826").status, 200u);
    tried_again_until(std::chrono::days(1));
    // Even after a day of retries on the locked PIN, a colleague at four is not held back.
    one_try_from_a_lock(ravi);
    EXPECT_EQ(sign_in(ravi, "4826").status, 200u);
    // Clears every count and lock so the next case starts from the same state.
    ASSERT_TRUE(db().run("UPDATE teachers SET failed_pins = 0, locked_at = NULL"));
  }
}

TEST_F(PhoneApi, ARightPinOnABlockedPhoneHoldsNoColleague) {
  start_on_turned_clock();
  const std::vector<std::int64_t> staff_room = this->staff_room();
  const std::string device = json::parse(login().body)["deviceToken"];
  const std::string id = std::to_string(count("SELECT id FROM teacher_devices"));
  // approve=false blocks the phone that just signed in.
  ASSERT_EQ(call("device_decide", R"({"id":)" + id + R"(,"approve":false})"), R"({"ok":null})");
  // Meera and Ravi each one wrong try from a lock; Meera's right PIN on her blocked phone is refused
  // for the phone, not the PIN.
  ASSERT_TRUE(
      db().run("UPDATE teachers SET failed_pins = 4 WHERE id IN (?1, ?2)", staff_room[0], staff_room[1]));
  const HttpAnswer blocked = login("\"" + device + "\"");
  // The right PIN on a blocked phone gets the block message, not a PIN problem.
  ASSERT_EQ(blocked.status, 422u);
  ASSERT_EQ(message(blocked),
            "The office has blocked this phone for Meera. Ask the office to approve it on the Staff screen.");
  // The right PIN resets that teacher's count, and the address is not held back for the colleague
  // still at four.
  EXPECT_EQ(count("SELECT failed_pins FROM teachers WHERE id = " + std::to_string(staff_room[0])), 0);
  // Behind the same router, Ravi signs in.
  EXPECT_EQ(sign_in(staff_room[1], "4826").status, 200u);
}

TEST_F(PhoneApi, AHugeStoredCountOfWrongTriesIsReadAsALock) {
  struct Case {
    const char* name;
    const char* pin;
    unsigned status;
    std::int64_t count_after;
    bool locked_after;
  };
  const Case cases[] = {
      {"a wrong PIN locks", "0000", 422, kPinLockThreshold + 1, true},
      {"the right PIN signs in", "4826", 200, 0, false},
  };
  const std::string meera = std::to_string(teacher_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarting gives each case an empty throttle.
    start({});
    // As a damaged or restored file may hold it.
    ASSERT_TRUE(db().run("UPDATE teachers SET failed_pins = ?1, locked_at = NULL WHERE id = ?2",
                         std::numeric_limits<std::int64_t>::max(), teacher_));
    const HttpAnswer answer = sign_in(teacher_, c.pin);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 422) {
      EXPECT_EQ(
          pin_problem(answer),
          "Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.");
    }
    EXPECT_EQ(count("SELECT failed_pins FROM teachers WHERE id = " + meera), c.count_after);
    EXPECT_EQ(count("SELECT locked_at IS NOT NULL FROM teachers WHERE id = " + meera), c.locked_after);
  }
}

// The status of the answer that comes on the connection within ten seconds; 0 when none does.
unsigned answer_within_ten_seconds(boost::asio::ip::tcp::socket& socket) {
  // Waits up to 10000 ms for the socket to become readable. A timeout or poll error gives 0, and
  // so does a failed read.
  pollfd ready{socket.native_handle(), POLLIN, 0};
  if (::poll(&ready, 1, 10'000) <= 0) return 0;
  boost::beast::flat_buffer buffer;
  boost::beast::http::response<boost::beast::http::string_body> response;
  boost::system::error_code error;
  boost::beast::http::read(socket, buffer, response, error);
  return error ? 0 : response.result_int();
}

TEST_F(PhoneApi, ASignInHeldBackEndsWhenItsPhoneHangsUpOrHasWaitedFiveSeconds) {
  namespace http = boost::beast::http;
  using tcp = boost::asio::ip::tcp;
  const std::vector<std::int64_t> staff_room = this->staff_room();
  CentreBuilder centre(db(), today_date());
  const std::int64_t asha = teacher_with_pin(centre, "Asha", "4826");
  // Version 11 is HTTP/1.1. prepare_payload sets the Content-Length for the body.
  http::request<http::string_body> wrong_pin(http::verb::post, "/api/login", 11);
  wrong_pin.set(http::field::content_type, "application/json");
  wrong_pin.body() = R"({"teacherId":)" + std::to_string(asha) + R"(,"pin":"0000"})";
  wrong_pin.prepare_payload();
  struct Case {
    const char* name;
    std::function<void(tcp::socket&)> end_the_wait;
  };
  const Case cases[] = {
      // To the server a phone that shuts its side has gone, though this one still reads the answer.
      {"the phone hangs up", [](tcp::socket& held) { held.shutdown(tcp::socket::shutdown_send); }},
      {"five seconds pass", [&](tcp::socket&) { turn(std::chrono::seconds(5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_on_turned_clock();
    // Counted from zero in each case, so the thresholds 5 and 7 below count only this case's
    // reads.
    clock_reads_ = 0;
    std::vector<std::jthread> phones;
    {
      // While the database is busy, five sign-ins on five teachers are in flight: all might fail, so
      // a sixth from the same address is held back. The throttle reads its clock once to let a
      // sign-in through, and once more when it first holds one back.
      auto busy = state_->db.lock();
      for (const std::int64_t teacher : staff_room)
        phones.emplace_back([this, teacher] { EXPECT_EQ(sign_in(teacher, "4826").status, 200u); });
      ASSERT_TRUE(comes_true([&] { return clock_reads_ >= 5; }));
      boost::asio::io_context context;
      tcp::socket held = connect_from(context, "127.0.0.1", port());
      http::write(held, wrong_pin);
      ASSERT_TRUE(comes_true([&] { return clock_reads_ >= 7; }));
      // Either ending must answer the held request 429.
      c.end_the_wait(held);
      EXPECT_EQ(answer_within_ten_seconds(held), 429u);
    }
    // busy was released at the end of the block, so the five stalled sign-ins can finish and be
    // joined here. Clearing them while the lock was held would wait forever.
    phones.clear();
    // Nothing was compared for it.
    EXPECT_EQ(count("SELECT failed_pins FROM teachers WHERE id = " + std::to_string(asha)), 0);
  }
}

// Teacher B's session outlives a restore that forgets B's phone; the restored table gives its number
// to teacher C's new phone, which the office approves. B's session must not borrow that approval.
TEST_F(PhoneApi, ARestoreThatRenumbersPhonesLendsNoSessionAnotherPhonesApproval) {
  CentreBuilder centre(db(), today_date());
  const std::int64_t bina = teacher_with_pin(centre, "Bina", "1357");
  const std::int64_t chitra = teacher_with_pin(centre, "Chitra", "2468");
  centre.add_student("Binu", {centre.add_batch({.code = "B-09-SCI", .teacher = bina, .days = {3}})},
                     "2026-06-01");
  const auto approve = [&](std::int64_t device) {
    return call("device_decide", R"({"id":)" + std::to_string(device) + R"(,"approve":true})");
  };
  const std::string meera_session = json::parse(login().body)["session"];
  // The first teacher's phone is device 1 and is approved before the backup, so the backup holds
  // that row.
  ASSERT_EQ(approve(1), R"({"ok":null})");
  store_backup_keys(db());
  ASSERT_TRUE(call("backup_now").starts_with(R"({"ok":)"));
  const std::string file =
      read_file(std::filesystem::directory_iterator(state_->data_dir / "backups")->path());

  // This phone is registered only after the backup, so the restore forgets its row while its
  // session still exists.
  const std::string bina_session = json::parse(sign_in(bina, "1357").body)["session"];
  const std::string restored =
      call("backup_restore", json{{"data", data_url(std::vector<std::uint8_t>(file.begin(), file.end()))},
                                  {"password", kBackupPassword}}
                                 .dump());
  ASSERT_TRUE(restored.starts_with(R"({"ok":)")) << restored;
  // A session whose phone row is gone reads as rejected.
  EXPECT_EQ(me(bina_session), R"({"status":"rejected"})");

  const std::string chitra_session = json::parse(sign_in(chitra, "2468").body)["session"];
  // The restored table gives the next phone the number 2 again, the number the forgotten phone
  // had.
  ASSERT_EQ(count("SELECT id FROM teacher_devices WHERE teacher_id = " + std::to_string(chitra)), 2);
  // The office signs in again before approving device 2.
  ASSERT_TRUE(call("office_sign_in", R"({"staffId":1,"pin":"2580"})").starts_with(R"({"ok":)"));
  ASSERT_EQ(approve(2), R"({"ok":null})");
  EXPECT_EQ(me(chitra_session), R"({"status":"approved"})");
  // Approving the new device 2 must not reach the older session that once pointed at that number.
  EXPECT_EQ(me(bina_session), R"({"status":"rejected"})");
  const HttpAnswer classes = http_get(port(), "/api/my-class", {{"X-Session", bina_session}});
  EXPECT_EQ(classes.status, 422u);
  EXPECT_EQ(message(classes), "The office has blocked this phone.");
  // A session whose row the backup held as it was stands.
  EXPECT_EQ(me(meera_session), R"({"status":"approved"})");
}

TEST_F(PhoneApi, CentreIdentityManifestAndTeachers) {
  const json centre = json::parse(http_get(port(), "/api/centre").body);
  const std::string id = centre["centreId"];
  // A 32-character id that stays the same across calls, as the exact body below checks.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(http_get(port(), "/api/centre").body,
            R"({"centreId":")" + id +
                R"(","name":"Bright Future","accent":"#3D3BF3","earlyMinutes":15,"lateMinutes":30})");
  // The name holds quotes and non-ASCII text, to check escaping in the manifest.
  ASSERT_TRUE(db().run("UPDATE settings SET value = ?1 WHERE key = 'centre.name'", "Kochi \"വിദ്യ\""));
  const HttpAnswer manifest = http_get(port(), "/manifest.webmanifest");
  EXPECT_EQ(manifest.header("content-type"), "application/manifest+json");
  EXPECT_EQ(manifest.header("cache-control"), "no-store");
  // The quotes are escaped and the UTF-8 name passes through unchanged. The manifest is served
  // with no-store, so a renamed centre shows on the next load.
  EXPECT_EQ(
      manifest.body,
      R"({"background_color":"#FAFAFF","display":"standalone","icons":[{"sizes":"192x192","src":"icons/icon-192.png","type":"image/png"},{"sizes":"512x512","src":"icons/icon-512.png","type":"image/png"}],"name":"Kochi \"വിദ്യ\" · Attendance","scope":"/","short_name":"Attendance","start_url":"/","theme_color":"#3D3BF3"})");
  ASSERT_TRUE(db().exec(
      "INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('alpha', 'per_class', 1);"
      "INSERT INTO teacher_subjects VALUES (2, 'Physics'), (2, 'Maths'), (2, 'chemistry'), (2, 'a|b');"
      "INSERT INTO teachers (name, pay_type, pay_rate, active) VALUES ('Gone', 'per_class', 1, 0);"));
  // Active teachers only, sorted by name without regard to case, so "alpha" comes before "Meera".
  // Subjects sort by plain byte order, so capitals come before lowercase. hasPin reflects whether
  // a PIN hash is stored.
  EXPECT_EQ(
      http_get(port(), "/api/teachers").body,
      R"([{"id":2,"name":"alpha","subjects":["Maths","Physics","a|b","chemistry"],"hasPin":false},{"id":1,"name":"Meera","subjects":[],"hasPin":true}])");
}

TEST_F(PhoneApi, ABlockedPhoneIsRefusedItsClassesItsSavesAndItsSignIn) {
  const json first = json::parse(login().body);
  const std::string device = first["deviceToken"];
  const std::string session = first["session"];
  const std::string id = std::to_string(count("SELECT id FROM teacher_devices"));
  ASSERT_EQ(call("device_decide", R"({"id":)" + id + R"(,"approve":true})"), R"({"ok":null})");
  // Approving and then refusing leaves the phone blocked.
  ASSERT_EQ(call("device_decide", R"({"id":)" + id + R"(,"approve":false})"), R"({"ok":null})");

  EXPECT_EQ(http_get(port(), "/api/me", {{"X-Session", session}}).body, R"({"status":"rejected"})");
  const HttpAnswer classes = http_get(port(), "/api/my-class", {{"X-Session", session}});
  EXPECT_EQ(classes.status, 422u);
  EXPECT_EQ(message(classes), "The office has blocked this phone.");
  const HttpAnswer saved = save(device, "2026-07-15T16:20:00");
  EXPECT_EQ(saved.status, 422u);
  EXPECT_EQ(message(saved), "The office has blocked this phone.");
  // The refused save wrote no session.
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);

  const HttpAnswer again = login("\"" + device + "\"");
  EXPECT_EQ(again.status, 422u);
  EXPECT_EQ(message(again),
            "The office has blocked this phone for Meera. Ask the office to approve it on the Staff screen.");
  // The PIN is checked before the phone: a wrong one is counted, not answered with the block.
  const HttpAnswer wrong = http_post_json(
      port(), "/api/login",
      R"({"teacherId":)" + std::to_string(teacher_) + R"(,"pin":"0000","deviceToken":")" + device + "\"}");
  // The wrong PIN is counted and no second device row is made for the blocked token.
  EXPECT_EQ(json::parse(wrong.body)["problems"][0][1], "Wrong PIN. 4 tries left before it locks.");
  EXPECT_EQ(count("SELECT count(*) FROM teacher_devices"), 1);

  // Approving again lifts the block for the same token.
  ASSERT_EQ(call("device_decide", R"({"id":)" + id + R"(,"approve":true})"), R"({"ok":null})");
  EXPECT_EQ(json::parse(save(device, "2026-07-15T16:20:00").body)["result"], "saved");
}

TEST_F(PhoneApi, AnotherTeachersTokenOpensNoneOfTheirPhone) {
  const std::string meera_device = json::parse(login().body)["deviceToken"];
  ASSERT_TRUE(db().exec("UPDATE teacher_devices SET status = 'approved', last_seen = '2026-07-01T09:00:00'"));
  CentreBuilder centre(db(), today_date());
  const std::int64_t ravi = centre.add_teacher("Ravi");
  ASSERT_TRUE(
      db().run("UPDATE teachers SET pin_hash = ?1 WHERE id = ?2", hash_pin(*platform_, "1357"), ravi));
  const std::int64_t ravis_batch = centre.add_batch({.code = "B-09-SCI", .teacher = ravi, .days = {3}});
  centre.add_student("Binu", {ravis_batch}, "2026-06-01");

  const json ravi_in =
      json::parse(http_post_json(port(), "/api/login",
                                 R"({"teacherId":)" + std::to_string(ravi) +
                                     R"(,"pin":"1357","deviceToken":")" + meera_device + "\"}")
                      .body);
  // Another teacher signing in with this token gets a new pending token of their own. The original
  // row keeps its approval and its last_seen.
  EXPECT_EQ(ravi_in["status"], "pending");
  ASSERT_TRUE(ravi_in["deviceToken"].is_string());
  EXPECT_NE(ravi_in["deviceToken"], meera_device);
  EXPECT_EQ(count("SELECT count(*) FROM teacher_devices WHERE status = 'approved' AND last_seen = "
                  "'2026-07-01T09:00:00'"),
            1);
  EXPECT_EQ(message(http_get(port(), "/api/my-class", {{"X-Session", ravi_in["session"]}})),
            "This phone is still waiting for the office to approve it.");

  // Meera's approved token marks as Meera: Ravi's class is not hers.
  const json body = {{"centreId", json::parse(http_get(port(), "/api/centre").body)["centreId"]},
                     {"batchId", ravis_batch},
                     {"date", "2026-07-15"},
                     {"absent", json::array()},
                     {"markedAt", "2026-07-15T16:20:00"}};
  const HttpAnswer refused =
      http_post_json(port(), "/api/attendance", body.dump(), {{"X-Device", meera_device}});
  EXPECT_EQ(refused.status, 422u);
  EXPECT_EQ(message(refused), "B-09-SCI isn't your class. You can mark only your own classes.");
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
}

// Waiting phones first; then by teacher without regard to case, the newest registration first.
TEST_F(PhoneApi, DevicesListWaitingFirstThenByNameWithoutCaseNewestFirst) {
  EXPECT_EQ(call("devices_list"), R"({"ok":[]})");
  // Teacher ids run 1 Meera, 2 Asha, 3 asha, 4 bina, 5 Chitra. The NULL label is listed as
  // "Phone". Names equal apart from case are ordered by newest registration, which puts F (3, July
  // 2) before E (2, July 1).
  ASSERT_TRUE(db().exec(
      "INSERT INTO teachers (name, pay_type, pay_rate) VALUES ('Asha', 'per_class', 1), "
      "('asha', 'per_class', 1), ('bina', 'per_class', 1), ('Chitra', 'per_class', 1);"
      "INSERT INTO teacher_devices (teacher_id, token_hash, label, status, created_at) VALUES "
      "(2, 'h1', 'A', 'pending', '2026-07-10T10:00:00'), (2, 'h2', 'B', 'pending', '2026-07-10T11:00:00'), "
      "(4, 'h3', NULL, 'pending', '2026-07-10T09:00:00'), (5, 'h4', 'D', 'pending', '2026-07-10T08:00:00'), "
      "(2, 'h5', 'E', 'rejected', '2026-07-01T00:00:00'), (3, 'h6', 'F', 'approved', '2026-07-02T00:00:00'), "
      "(5, 'h7', 'G', 'approved', '2026-07-03T00:00:00'), (1, 'h8', 'H', 'approved', "
      "'2026-07-04T00:00:00');"));
  const json listed = json::parse(call("devices_list"))["ok"];
  std::vector<std::string> order;
  for (const json& d : listed)
    order.push_back(d["teacherName"].get<std::string>() + " " + d["label"].get<std::string>() + " " +
                    d["status"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"Asha B pending", "Asha A pending", "bina Phone pending",
                                             "Chitra D pending", "asha F approved", "Asha E rejected",
                                             "Chitra G approved", "Meera H approved"}));
}

TEST_F(PhoneServerFixture, OneCentreIdUnderConcurrentFirstCallsAndLastPhoneFromPhonesOnly) {
  std::vector<std::string> ids(2);
  // Two first calls race to create the centre id: both must read the same id, and only one
  // settings row may exist.
  std::thread other([&] { ids[0] = json::parse(http_get(port(), "/api/centre").body)["centreId"]; });
  ids[1] = json::parse(http_get(port(), "/api/centre").body)["centreId"];
  other.join();
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(count("SELECT count(*) FROM settings WHERE key = 'centre.id'"), 1);
  const auto before = phone_server_status().last_phone_seen;
  (void)http_get(port(), "/api/centre");
  // A request from loopback does not count as a phone.
  EXPECT_EQ(phone_server_status().last_phone_seen, before);

  auto lan = platform::make_native_platform()->lan_listing();
  std::optional<std::string> own;
  // Takes a non-loopback address of this machine, if there is one, so a request can come from an
  // address other than loopback.
  for (const auto& [name, ip] : lan ? lan->interfaces : decltype(lan->interfaces){})
    if (!ip.starts_with("127.")) own = ip;
  if (!own) GTEST_SKIP() << "no address but loopback";
  start({.address = *own});
  set_test_clock(kWednesday1630);
  (void)http_request(port(), boost::beast::http::verb::get, "/api/centre", {}, "", *own);
  // A request from a real LAN address sets last_phone_seen to the fixed wall clock.
  EXPECT_EQ(phone_server_status().last_phone_seen, now_stamp());
}

TEST(PhoneDeviceLabel, NamesTheSystemAndTheBrowser) {
  // A browser's own marker takes precedence over the generic engine tokens in the same string.
  // With no User-Agent the label falls back to "Phone · Browser".
  const std::pair<const char*, const char*> cases[] = {
      {"Mozilla/5.0 (Linux; Android 13) AppleWebKit Chrome/120 Mobile Safari/537 SamsungBrowser/23",
       "Android \u00b7 Samsung Internet"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) CriOS/120 Safari", "iPhone \u00b7 Chrome"},
      {"Mozilla/5.0 (Windows NT 10.0) Chrome/120 Safari/537 Edg/120", "Windows \u00b7 Edge"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14) Firefox/121", "Mac \u00b7 Firefox"},
      {"Mozilla/5.0 (iPad; CPU OS 17) Safari/604", "iPad \u00b7 Safari"},
      {"", "Phone \u00b7 Browser"},
  };
  for (const auto& [agent, label] : cases) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(device_label(agent), label);
  }
}

}  // namespace
}  // namespace quorva::test
