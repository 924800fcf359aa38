/*
 * Drives the attendance commands through the command-call layer with JSON payloads and compares
 * the JSON answers text for text. The fixture signs in either the owner or the office user and
 * moves a test clock. This lets tests trace the rule that an office user may change saved
 * attendance for 30 minutes after the save, and needs an active owner's PIN after that. Other
 * tests cover how dates, months and save arguments are read or refused, that a failed approval
 * undoes the whole save, and the field order of the records the commands return.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "attendance/attendance_fixture.hpp"
#include "attendance/attendance_records.hpp"
#include "calendar/year_records.hpp"
#include "commands/call.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

using namespace std::chrono_literals;
using test::day;

// Turns an offset from ten o'clock into a clock moment; duration_cast truncates the offset to the
// moment's own tick.
Moment at(std::chrono::nanoseconds after_ten) {
  return std::chrono::system_clock::from_time_t(test::kTenOclock) +
         std::chrono::duration_cast<Moment::duration>(after_ten);
}

// The signed-in program with the owner Asha (PIN 2580), the office user Binu (PIN 4826), a former
// owner, and Meera's B-10-MAT with Anu, Binu and Chitra; the clock stands at 10:00 on 15 July 2026.
class AttendanceCommands : public test::CommandFixture {
 protected:
  AttendanceCommands() : CommandFixture(test::kTenOclock) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    clerk_ = add_office_staff("Binu", "4826");
    former_ = add_office_staff("Former owner", "1357");
    // The former owner is created with the office helper and then made an owner with active 0,
    // giving an owner id that cannot approve.
    ASSERT_TRUE(db().run("UPDATE staff SET access_role = 'owner', active = 0 WHERE id = ?1", former_));
    test::CentreBuilder centre(db(), today_date());
    meera_ = centre.add_teacher("Meera");
    batch_ = centre.add_batch({.teacher = meera_});
    anu_ = centre.add_student("Anu", {batch_});
    centre.add_student("Binu", {batch_});
    centre.add_student("Chitra", {batch_});
  }

  void as_owner() { set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner}); }
  void as_clerk() { set_user(*state_, OfficeUser{clerk_, "Binu", AccessRole::Office}); }
  // Builds a save for 13 July with the given absent list. The approval member is added only when
  // approval is non-empty, so "" sends no approval key while "null" sends an explicit null. For
  // example, save_payload("[1]") sends absent [1] and no approval.
  std::string save_payload(const std::string& absent = "[]", const std::string& approval = "") {
    return R"({"input":{"batchId":)" + std::to_string(batch_) + R"(,"date":"2026-07-13","teacherId":)" +
           std::to_string(meera_) + R"(,"absent":)" + absent + "}" +
           (approval.empty() ? "" : R"(,"approval":)" + approval) + "}";
  }
  // Reads the single session's save time, or "none" when nothing has been saved.
  std::string saved_at() { return db().one_text("SELECT saved_at FROM sessions")->value_or("none"); }
  // Joins every audit row of one action as kind, id and detail, separated by " | ". With no rows,
  // group_concat yields NULL and the helper returns "none".
  std::string rows_of(const std::string& action) {
    return db()
        .one_text(
            "SELECT group_concat(actor_kind || ' ' || actor_id || ' ' || detail, ' | ') FROM audit_log "
            "WHERE action = ?1",
            action)
        ->value_or("none");
  }
  // Gives -1 when the staff row does not exist.
  std::int64_t failed_pins(std::int64_t staff) {
    return db().one_int("SELECT failed_pins FROM staff WHERE id = ?1", staff)->value_or(-1);
  }

  static constexpr const char* kNeedsApproval =
      R"({"err":{"kind":"invalid","problems":[["ownerApproval","This attendance was saved more than 30 minutes ago, so the owner needs to approve the change."]]}})";
  static constexpr const char* kChooseOwner =
      R"({"err":{"kind":"invalid","problems":[["ownerId","Choose the owner who is approving."]]}})";

  std::int64_t clerk_ = 0, former_ = 0, meera_ = 0, batch_ = 0, anu_ = 0;
};

TEST_F(AttendanceCommands, OfficeChangesAreFreeForThirtyMinutesToTheFractionOfASecond) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds after;
    bool needs_approval;
  };
  const Case cases[] = {
      {"at once", 0s, false},
      {"a millisecond before", 1799999ms, false},
      {"exactly 30 minutes", 1800s, false},
      {"a microsecond later", 1800000001us, true},
      {"half a second later", 1800500ms, true},
      {"an hour later", 3600s, true},
  };
  // Each case begins with an owner save at 10:00, which resets the save time, so every offset is
  // measured from the same save.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_test_moment(at(0s));
    as_owner();
    ASSERT_EQ(call("attendance_save", save_payload()).substr(0, 6), R"({"ok":)");
    ASSERT_EQ(saved_at(), "2026-07-15T10:00:00");
    set_test_moment(at(c.after));
    as_clerk();
    const std::string answer = call("attendance_save", save_payload(R"([)" + std::to_string(anu_) + "]"));
    // The window includes exactly 1800 seconds. 1800 seconds plus one microsecond is already
    // outside it, so that save is refused and the save time stays at 10:00.
    if (c.needs_approval) {
      EXPECT_EQ(answer, kNeedsApproval);
      EXPECT_EQ(saved_at(), "2026-07-15T10:00:00");
    } else {
      EXPECT_EQ(answer.substr(0, 6), R"({"ok":)");
    }
  }
  set_test_moment(at(2h));
  as_owner();
  EXPECT_EQ(call("attendance_save", save_payload()).substr(0, 6), R"({"ok":)") << "an owner is never asked";
}

TEST_F(AttendanceCommands, ALateCorrectionNeedsAnActiveOwnersPinAndIsAuditedWithTheChange) {
  as_clerk();
  ASSERT_EQ(call("attendance_save", save_payload()).substr(0, 6), R"({"ok":)");
  set_test_moment(at(45min));
  const std::string absent = "[" + std::to_string(anu_) + "]";
  struct Case {
    const char* name;
    std::string approval;
    std::string want;
  };
  // Missing or null approvals ask for one. An office user, an inactive owner and an unknown id are
  // all refused as not an approving owner. Only owner 1's failed count rises, from the wrong PIN,
  // and the message reports 4 tries left.
  const Case cases[] = {
      {"no approval", "", kNeedsApproval},
      {"null approval", "null", kNeedsApproval},
      {"an office user", R"({"ownerId":)" + std::to_string(clerk_) + R"(,"pin":"4826"})", kChooseOwner},
      {"an owner no longer active", R"({"ownerId":)" + std::to_string(former_) + R"(,"pin":"1357"})",
       kChooseOwner},
      {"no one", R"({"ownerId":99,"pin":"2580"})", kChooseOwner},
      {"a wrong PIN", R"({"ownerId":1,"pin":"1111"})",
       R"({"err":{"kind":"invalid","problems":[["pin","Wrong PIN. 4 tries left before it locks."]]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("attendance_save", save_payload(absent, c.approval)), c.want);
    EXPECT_EQ(saved_at(), "2026-07-15T10:00:00");
    EXPECT_EQ(rows_of("attendance.update"), "none");
  }
  EXPECT_EQ(failed_pins(clerk_), 0);
  EXPECT_EQ(failed_pins(former_), 0);
  EXPECT_EQ(failed_pins(1), 1);

  // The right PIN lets the change through, moves the save time to 10:45 and resets the owner's
  // failed count to 0.
  EXPECT_EQ(call("attendance_save", save_payload(absent, R"({"ownerId":1,"pin":"2580"})")).substr(0, 6),
            R"({"ok":)");
  EXPECT_EQ(saved_at(), "2026-07-15T10:45:00");
  EXPECT_EQ(failed_pins(1), 0);
  const std::string clerk = "staff " + std::to_string(clerk_) + " ";
  // Both audit rows are credited to the clerk who saved. The approval row names the approving
  // owner and is the last row written.
  EXPECT_EQ(
      rows_of("attendance.update"),
      clerk +
          R"({"absent":["Anu"],"batch":"B-10-MAT","date":"2026-07-13","present":2,"substitute":false,"teacher":"Meera"})");
  EXPECT_EQ(rows_of("attendance.edit_approved"),
            clerk + R"({"approvedBy":"Asha","batch":"B-10-MAT","date":"2026-07-13"})");
  EXPECT_EQ(*db().one_int("SELECT max(id) FROM audit_log WHERE action = 'attendance.edit_approved'"),
            *db().one_int("SELECT max(id) FROM audit_log"))
      << "the approval comes right after the change";

  // The next 30 minutes are free again: an approval sent along is ignored, its PIN never checked.
  set_test_moment(at(50min));
  // 50 minutes is only 5 minutes after the approved save at 10:45, so the window counts from the
  // latest save.
  EXPECT_EQ(call("attendance_save", save_payload("[]", R"({"ownerId":1,"pin":"0000"})")).substr(0, 6),
            R"({"ok":)");
  EXPECT_EQ(failed_pins(1), 0);
  EXPECT_EQ(*db().one_int("SELECT count(*) FROM audit_log WHERE action = 'attendance.edit_approved'"), 1);
}

TEST_F(AttendanceCommands, AFailedApprovalRowLeavesNothingOfTheSave) {
  as_clerk();
  ASSERT_EQ(call("attendance_save", save_payload()).substr(0, 6), R"({"ok":)");
  // The trigger aborts only the approval audit row. This shows that the change, its audit row and
  // the approval are written together: when the approval fails, the save time, the absent mark and
  // the change row are all gone, and no transaction is left open.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER refuse_approvals BEFORE INSERT ON audit_log WHEN NEW.action = "
                "'attendance.edit_approved' BEGIN SELECT RAISE(ABORT, 'approvals are off'); END"));
  set_test_moment(at(1h));
  const std::string answer = call(
      "attendance_save", save_payload("[" + std::to_string(anu_) + "]", R"({"ownerId":1,"pin":"2580"})"));
  // The database's abort message comes back behind the "database error: " prefix as a failed
  // answer.
  EXPECT_EQ(answer, R"({"err":{"kind":"failed","message":"database error: approvals are off"}})");
  EXPECT_EQ(saved_at(), "2026-07-15T10:00:00");
  EXPECT_EQ(*db().one_int("SELECT count(*) FROM student_attendance WHERE present = 0"), 0);
  EXPECT_EQ(rows_of("attendance.update"), "none");
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(AttendanceCommands, DatesAndMonthsThatDoNotReadAreRefused) {
  as_clerk();
  const std::string batch = std::to_string(batch_);
  const std::string pick_date = R"({"err":{"kind":"failed","message":"Pick a date."}})";
  const std::string pick_month = R"({"err":{"kind":"failed","message":"Pick a month."}})";
  struct Case {
    const char* command;
    std::string payload;
    std::string field;  // of the answer, or "" when the answer is `want` itself
    std::string want;
  };
  // A missing leading zero is filled in and surrounding spaces are trimmed. For attendance_day, a
  // null, empty or missing date means today, 15 July.
  std::vector<Case> cases = {
      {"attendance_day", R"({"date":"2026-12-9"})", "date", "2026-12-09"},
      {"attendance_day", R"({"date":" 2026-07-13 "})", "date", "2026-07-13"},
      {"attendance_day", R"({"date":null})", "date", "2026-07-15"},
      {"attendance_day", R"({"date":""})", "date", "2026-07-15"},
      {"attendance_day", R"({})", "date", "2026-07-15"},
      {"attendance_sheet", R"({"batchId":)" + batch + R"(,"date":"2026-7-13"})", "date", "2026-07-13"},
      {"attendance_month", R"({"batchId":)" + batch + R"(,"month":"2026-6"})", "month", "2026-06"},
  };
  // A text of only spaces is refused rather than read as empty. The reads answer with a failed
  // "Pick a date.", while the save reports an invalid date problem.
  for (const char* bad : {"31-12-2026", "2026-02-30", "2026-12-09x", "2026-12-09T10:00:00", "   "}) {
    cases.push_back({"attendance_day", R"({"date":")" + std::string(bad) + R"("})", "", pick_date});
    cases.push_back(
        {"attendance_sheet", R"({"batchId":)" + batch + R"(,"date":")" + bad + R"("})", "", pick_date});
    cases.push_back(
        {"attendance_save",
         R"({"input":{"batchId":)" + batch + R"(,"date":")" + bad + R"(","teacherId":1,"absent":[]}})", "",
         R"({"err":{"kind":"invalid","problems":[["date","Enter the date."]]}})"});
  }
  for (const char* bad : {"2026-13", "Dec 2026", "2026-12-01", "2026-%", ""})
    cases.push_back(
        {"attendance_month", R"({"batchId":)" + batch + R"(,"month":")" + bad + R"("})", "", pick_month});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    const std::string answer = call(c.command, c.payload);
    if (c.field.empty()) {
      EXPECT_EQ(answer, c.want);
    } else {
      const auto parsed = nlohmann::json::parse(answer);
      ASSERT_TRUE(parsed.contains("ok")) << answer;
      EXPECT_EQ(parsed["ok"][c.field], c.want);
    }
  }
  // None of these calls, accepted or refused, created a session row.
  EXPECT_EQ(*db().one_int("SELECT count(*) FROM sessions"), 0);
}

TEST_F(AttendanceCommands, TheSaveArgumentsAreReadWhole) {
  as_owner();
  struct Case {
    const char* name;
    std::string payload;
    std::string want;  // the refusal, or "ok"
  };
  const std::string refused = R"({"refused":"invalid args )";
  const std::string batch = std::to_string(batch_), teacher = std::to_string(meera_);
  // Save arguments are decoded strictly: a missing, duplicated or wrongly typed member is refused
  // with an answer naming the argument and command. Unknown members are ignored, and input may
  // also be an array of batch, date, teacher and absent in that order.
  const Case cases[] = {
      {"a member missing", R"({"input":{"batchId":)" + batch + R"(,"date":"2026-07-13","teacherId":1}})",
       refused + R"(`input` for command `attendance_save`: missing field `absent`"})"},
      {"a member given twice",
       R"({"input":{"batchId":)" + batch +
           R"(,"date":"2026-07-13","date":"2026-07-09","teacherId":1,"absent":[]}})",
       refused + R"(`input` for command `attendance_save`: duplicate field `date`"})"},
      {"absent ids as texts",
       R"({"input":{"batchId":)" + batch + R"(,"date":"2026-07-13","teacherId":1,"absent":["1"]}})",
       refused + R"(`input` for command `attendance_save`: invalid type: string \"1\", expected i64"})"},
      {"no input", R"({})",
       refused +
           R"(`input` for command `attendance_save`: command attendance_save missing required key input"})"},
      {"an approval without its PIN",
       R"({"input":{"batchId":)" + batch + R"(,"date":"2026-07-13","teacherId":)" + teacher +
           R"(,"absent":[]},"approval":{"ownerId":1}})",
       refused + R"(`approval` for command `attendance_save`: missing field `pin`"})"},
      {"an approval naming its owner twice",
       R"({"input":{"batchId":)" + batch + R"(,"date":"2026-07-13","teacherId":)" + teacher +
           R"(,"absent":[]},"approval":{"ownerId":1,"ownerId":2,"pin":"2580"}})",
       refused + R"(`approval` for command `attendance_save`: duplicate field `ownerId`"})"},
      {"unknown members ignored",
       R"({"input":{"batchId":)" + batch + R"(,"date":"2026-07-13","teacherId":)" + teacher +
           R"(,"absent":[],"note":1},"approval":null})",
       "ok"},
      {"the four values in order", R"({"input":[)" + batch + R"(,"2026-07-13",)" + teacher + R"(,[]]})",
       "ok"},
      {"three values", R"({"input":[)" + batch + R"(,"2026-07-13",)" + teacher + R"(]})",
       refused +
           R"(`input` for command `attendance_save`: invalid length 3, expected struct SaveInput with 4 elements"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = call("attendance_save", c.payload);
    // Accepted saves are matched only by their opening, since the full answer is checked in the
    // record-order test.
    EXPECT_EQ(c.want == "ok" ? answer.substr(0, 6) : answer, c.want == "ok" ? R"({"ok":)" : c.want);
  }
}

TEST_F(AttendanceCommands, RecordsAreWrittenFieldByFieldInTheirOrder) {
  as_clerk();
  const std::string saved = call("attendance_save", save_payload("[" + std::to_string(anu_) + "]"));
  // The batch object is built from the stored batch with the same to_json, so the test pins the
  // field order around it without restating its members.
  const std::string batch = commands::to_json(get_batch(db(), batch_, today_date()).value());
  const std::string students =
      R"([{"id":1,"name":"Anu","class":"10","parentName":"Parent of Anu","parentPhone":"9847000001","present":false,"left":false,"msgLang":null},)"
      R"({"id":2,"name":"Binu","class":"10","parentName":"Parent of Binu","parentPhone":"9847000002","present":true,"left":false,"msgLang":null},)"
      R"({"id":3,"name":"Chitra","class":"10","parentName":"Parent of Chitra","parentPhone":"9847000003","present":true,"left":false,"msgLang":null}])";
  const std::string session =
      R"({"id":1,"teacherId":1,"teacherName":"Meera","isSubstitute":false,"present":2,"absent":1,"savedAt":"2026-07-15T10:00:00","fromPhone":false})";
  // Anu is absent, so the session counts 2 present and 1 absent. savedAt is the test clock's
  // 10:00, not the class date.
  EXPECT_EQ(saved,
            R"({"ok":{"batch":)" + batch +
                R"(,"date":"2026-07-13","startTime":"16:00","endTime":"17:00","problem":null,"session":)" +
                session + R"(,"students":)" + students + R"(,"teachers":[{"id":1,"name":"Meera"}]}})");
  EXPECT_EQ(call("attendance_day", R"({"date":"2026-07-13"})"),
            R"({"ok":{"date":"2026-07-13","today":"2026-07-15","holiday":null,"classes":[{"batch":)" + batch +
                R"(,"startTime":"16:00","endTime":"17:00","students":3,"session":)" + session + "}]}}");
  // The month view gives one mark per held class, and percent is present over held times 100:
  // Anu's 0 of 1 gives 0, and Binu's and Chitra's 1 of 1 give 100.
  EXPECT_EQ(
      call("attendance_month", R"({"batchId":)" + std::to_string(batch_) + R"(,"month":"2026-07"})"),
      R"({"ok":{"batch":)" + batch +
          R"(,"month":"2026-07","classes":[{"date":"2026-07-13","teacherName":"Meera","isSubstitute":false}],"students":[)"
          R"({"id":1,"name":"Anu","marks":[false],"present":0,"held":1,"percent":0},)"
          R"({"id":2,"name":"Binu","marks":[true],"present":1,"held":1,"percent":100},)"
          R"({"id":3,"name":"Chitra","marks":[true],"present":1,"held":1,"percent":100}]}})");
  EXPECT_EQ(call("student_attendance", R"({"id":2})"),
            R"({"ok":[{"month":"2026-07","present":1,"held":1,"percent":100}]})");
  // An unknown student id gives an empty list rather than an error.
  EXPECT_EQ(call("student_attendance", R"({"id":99})"), R"({"ok":[]})");
}

}  // namespace
}  // namespace quorva
