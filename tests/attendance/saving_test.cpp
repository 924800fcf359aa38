/*
 * Tests save_attendance and timetable_clash_query against one fixture centre: teachers, batches
 * and students built in SetUp, with one student who has left and one inactive teacher, and the
 * test clock pinned until TearDown clears it. Each test saves registers through the fixture's save
 * helper, or calls save_attendance directly. It then checks the returned session and sheet, the
 * rows in sessions and student_attendance, and the newest audit_log row. Refused saves must leave
 * every written count unchanged. A second save for the same batch and date must rewrite the
 * existing session rather than add one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attendance/attendance_fixture.hpp"
#include "attendance/saving.hpp"
#include "base/clock.hpp"

namespace quorva {
namespace {

using test::BatchSpec;
using test::day;

// Meera's B-10-MAT (Mondays and Thursdays 16:00–17:00) with Anu, Binu and Chitra; Ravi's B-09-SCI on
// Mondays at the same hour with Devi; Ebin left B-10-MAT on 9 July; an empty batch; Sita, who has no
// batch of her own; Gone, who no longer works here.
class Saving : public test::AttendanceTest {
 protected:
  // The order matters: batches need their teacher ids and students need their batch ids. The gone_
  // teacher is made inactive only after its batch exists, so the empty batch still points at a
  // real teacher row.
  void SetUp() override {
    meera_ = centre_.add_teacher("Meera");
    ravi_ = centre_.add_teacher("Ravi");
    sita_ = centre_.add_teacher("Sita");
    gone_ = centre_.add_teacher("Gone");
    maths_ = centre_.add_batch({.code = "B-10-MAT", .teacher = meera_});
    // `.days = {1}` puts the science batch on Mondays only. At the maths batch's hour, it
    // therefore clashes with maths on Mondays but never on Thursdays.
    science_ = centre_.add_batch({.code = "B-09-SCI", .teacher = ravi_, .days = {1}, .subject = "Science"});
    empty_ = centre_.add_batch(
        {.code = "B-EMPTY", .teacher = gone_, .days = {1}, .start_time = "08:00", .end_time = "09:00"});
    // An inactive teacher is what the "no longer works here" refusal and the clash-free empty
    // batch depend on.
    ASSERT_TRUE(db_->run("UPDATE teachers SET active = 0 WHERE id = ?1", gone_));
    anu_ = centre_.add_student("Anu", {maths_});
    binu_ = centre_.add_student("Binu", {maths_});
    chitra_ = centre_.add_student("Chitra", {maths_});
    devi_ = centre_.add_student("Devi", {science_});
    ebin_ = centre_.add_student("Ebin", {maths_});
    // The leave date of 9 July is before the Monday 13 July class. So ebin_ is not on that
    // register unless a mark for him was already saved.
    centre_.leave_batch(ebin_, maths_, day(2026, 7, 9));
    set_test_clock(1784094000);  // 2026-07-15T11:10:00 in Kochi
  }
  // Clearing the pinned time keeps it from carrying into the next test.
  void TearDown() override { set_test_clock(std::nullopt); }

  // Everything a save writes, as one text.
  std::string written() {
    // The three counts are joined into one string, so a single EXPECT_EQ compares the whole
    // written state before and after a save. Only audit rows with attendance.* actions are
    // counted.
    return std::to_string(count("SELECT count(*) FROM sessions")) + " sessions, " +
           std::to_string(count("SELECT count(*) FROM student_attendance")) + " marks, " +
           std::to_string(count("SELECT count(*) FROM audit_log WHERE action LIKE 'attendance.%'")) + " rows";
  }
  // Newest audit row, as "action kind actor device detail" with "-" for a null actor or device. An
  // office save therefore reads "attendance.save system - - {...}".
  std::string last_audit() {
    return text(
        "SELECT action || ' ' || actor_kind || ' ' || coalesce(actor_id, '-') || ' ' || coalesce(device_id, "
        "'-') "
        "|| ' ' || detail FROM audit_log ORDER BY id DESC LIMIT 1");
  }

  // Row ids filled in by SetUp; zero until then.
  std::int64_t meera_ = 0, ravi_ = 0, sita_ = 0, gone_ = 0;
  std::int64_t maths_ = 0, science_ = 0, empty_ = 0;
  std::int64_t anu_ = 0, binu_ = 0, chitra_ = 0, devi_ = 0, ebin_ = 0;
};

// Each case fails a different check, and the cases carrying several faults show which check wins.
// The case with teacher 999 and devi_ gets the not-in-class message rather than the teacher
// problem. So membership is checked before the teacher. devi_ is reported rather than the unknown
// id 77.
TEST_F(Saving, RefusalsComeInOrderAndWriteNothing) {
  // Saving 6 July first gives written() a non-empty baseline. It also turns the last case, "
  // 2026-07-6 " once trimmed, into an update that is still refused.
  ASSERT_TRUE(save(maths_, "2026-07-06", meera_, {}));  // one class already saved
  const std::string before = written();
  auto not_in_class = [](std::int64_t id) {
    return R"({"kind":"failed","message":"Student )" + std::to_string(id) +
           R"( isn't in this class. Reload the list and try again."})";
  };
  struct Case {
    const char* name;
    SaveInput input;
    std::string want;
  };
  // 14 July is a Tuesday, outside the maths Monday/Thursday days. 13 July is a Monday, when ravi_
  // already teaches science at the maths hour.
  const Case cases[] = {
      {"an unreadable date",
       {maths_, "13-07-2026", ravi_, {devi_}},
       R"({"kind":"invalid","problems":[["date","Enter the date."]]})"},
      {"a batch that is gone",
       {999, "2026-07-13", 999, {devi_}},
       R"({"kind":"failed","message":"That batch no longer exists."})"},
      {"a register with a problem",
       {maths_, "2026-07-14", 999, {devi_}},
       R"({"kind":"failed","message":"B-10-MAT has no class on Tuesdays."})"},
      {"a register without students",
       {empty_, "2026-07-13", 999, {devi_}},
       R"({"kind":"failed","message":"No students were in B-EMPTY on 13 Jul 2026."})"},
      {"another batch's student, before a teacher problem",
       {maths_, "2026-07-13", 999, {anu_, devi_, 77}},
       not_in_class(devi_)},
      {"a student who left without a mark", {maths_, "2026-07-13", meera_, {ebin_}}, not_in_class(ebin_)},
      {"a teacher without a row",
       {maths_, "2026-07-13", 999, {anu_}},
       R"({"kind":"invalid","problems":[["teacherId","Choose who took the class."]]})"},
      {"a teacher who no longer works here",
       {maths_, "2026-07-13", gone_, {anu_}},
       R"({"kind":"invalid","problems":[["teacherId","Choose who took the class."]]})"},
      {"a teacher busy elsewhere",
       {maths_, "2026-07-13", ravi_, {anu_}},
       R"({"kind":"invalid","problems":[["teacherId","Ravi takes B-09-SCI from 4:00 PM to 5:00 PM that day."]]})"},
      {"an update busy elsewhere",
       {maths_, " 2026-07-6 ", ravi_, {}},
       R"({"kind":"invalid","problems":[["teacherId","Ravi takes B-09-SCI from 4:00 PM to 5:00 PM that day."]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A direct call, so the raw error can be serialised with to_json and compared as JSON text.
    auto got = save_attendance(*db_, c.input, kToday, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_json(), c.want);
    // An unchanged written() proves that no session, mark or audit row leaked from the refused
    // save.
    EXPECT_EQ(written(), before);
  }
}

// Arranges one case per exclusion rule. sita_ has a Tuesday physics batch and has stood in for
// ravi_ on 6 July and for meera_ on 13 July. 20 July is a holiday, and science ends on 31 Dec
// 2026.
TEST_F(Saving, TheClashQueryLeavesOutTouchingTimesHolidaysAndClassesTakenByOthers) {
  const std::int64_t physics = centre_.add_batch({.code = "B-11-PHY", .teacher = sita_, .days = {2}});
  centre_.add_student("Fathima", {physics});
  ASSERT_TRUE(save(science_, "2026-07-06", sita_, {}));  // Ravi's class of 6 July taken by Sita
  ASSERT_TRUE(save(maths_, "2026-07-13", sita_, {}));    // Meera's class of 13 July taken by Sita
  centre_.add_holiday("2026-07-20", "Karkidaka Vavu");
  // Moving science's last day to 2026-12-31 makes Monday 4 Jan 2027 fall after the batch ends.
  centre_.change_batch(science_, {1}, "2026-12-31");

  struct Case {
    const char* name;
    std::int64_t teacher;
    const char* date;
    int weekday;
    const char* start;
    const char* end;
    const char* want;  // "" for no clash
  };
  // Times that only touch do not clash: 17:00–18:00 against 16:00–17:00 is free, so ends are
  // exclusive. A start at 16:59 still overlaps physics 16:00–17:00. A class saved with a
  // substitute counts for the substitute, not for the regular teacher.
  const Case cases[] = {
      {"overlapping the regular class", ravi_, "2026-07-13", 1, "16:30", "17:30", "B-09-SCI 16:00 17:00"},
      {"starting as it ends", ravi_, "2026-07-13", 1, "17:00", "18:00", ""},
      {"ending as it starts", ravi_, "2026-07-13", 1, "15:00", "16:00", ""},
      {"on a holiday", ravi_, "2026-07-20", 1, "16:30", "17:30", ""},
      {"that class taken by someone else", ravi_, "2026-07-06", 1, "16:30", "17:30", ""},
      {"after the batch's last day", ravi_, "2027-01-04", 1, "16:30", "17:30", ""},
      {"another weekday", ravi_, "2026-07-14", 2, "16:30", "17:30", ""},
      {"a class saved as taken by the teacher", sita_, "2026-07-13", 1, "16:30", "17:30",
       "B-10-MAT 16:00 17:00"},
      {"the regular teacher of a class someone else took", meera_, "2026-07-13", 1, "16:30", "17:30", ""},
      {"the regular teacher on another day", meera_, "2026-07-06", 1, "16:30", "17:30",
       "B-10-MAT 16:00 17:00"},
      {"the regular class of a substitute", sita_, "2026-07-14", 2, "16:59", "17:30", "B-11-PHY 16:00 17:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // empty_ is passed as the batch being saved, so none of these cases excludes the batch that
    // clashes.
    auto got = timetable_clash_query(*db_, c.teacher, empty_, c.weekday, c.date, c.start, c.end);
    ASSERT_TRUE(got) << got.error().text();
    // A found clash is formatted as "code start end"; no clash gives "".
    EXPECT_EQ(*got ? (*got)->code + " " + (*got)->start_time + " " + (*got)->end_time : "", c.want);
  }
  // Passing science_ as the batch being saved removes ravi_'s own Monday class from the search.
  EXPECT_EQ(*timetable_clash_query(*db_, ravi_, science_, 1, "2026-07-13", "16:30", "17:30"), std::nullopt)
      << "the class being saved is left out";
}

TEST_F(Saving, AnUpdateRewritesTheSameSessionAndKeepsALeaversMark) {
  // anu_ is listed twice but counts once. Of the three members on 13 July (ebin_ has left), two
  // are absent and one is present.
  auto first = save(maths_, "2026-07-13", sita_, {chitra_, anu_, anu_});
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(first->session);
  const std::int64_t id = first->session->id;
  // sita_ is not the maths batch's teacher, so the session is saved as a substitute class.
  EXPECT_TRUE(first->session->is_substitute);
  // With no phone mark, saved_at comes from the pinned test clock.
  EXPECT_EQ(first->session->saved_at, "2026-07-15T11:10:00");
  EXPECT_EQ(first->session->present, 1);
  EXPECT_EQ(first->session->absent, 2);
  EXPECT_EQ(
      last_audit(),
      R"(attendance.save system - - {"absent":["Anu","Chitra"],"batch":"B-10-MAT","date":"2026-07-13","present":1,"substitute":true,"teacher":"Sita"})");

  // chitra_ leaves on 10 July, before the saved 13 July class. Her existing mark keeps her on that
  // register, shown as "Chitra (left)".
  centre_.leave_batch(chitra_, maths_, day(2026, 7, 10));
  // 600 seconds after the first save, so saved_at becomes 11:20:00.
  set_test_clock(1784094600);
  auto second = save(maths_, "2026-07-13", meera_, {});
  ASSERT_TRUE(second) << second.error().text();
  // Same id: the update rewrites the existing session row instead of inserting another.
  EXPECT_EQ(second->session->id, id);
  EXPECT_FALSE(second->session->is_substitute);
  EXPECT_EQ(second->session->saved_at, "2026-07-15T11:20:00");
  EXPECT_EQ(names_on(maths_, day(2026, 7, 13)), (std::vector<std::string>{"Anu", "Binu", "Chitra (left)"}));
  // All three saved marks are now present, including the leaver's.
  EXPECT_EQ(
      text("SELECT group_concat(student_id || ':' || present) FROM student_attendance WHERE session_id = " +
           std::to_string(id)),
      "1:1,2:1,3:1");
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);
  // An office save with no staff signed in leaves saved_by_staff null.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE is_substitute = 0 AND saved_by_staff IS NULL"), 1);
  EXPECT_EQ(
      last_audit(),
      R"(attendance.update system - - {"absent":[],"batch":"B-10-MAT","date":"2026-07-13","present":3,"substitute":false,"teacher":"Meera"})");

  // The answer is the register as saved: the left student is there, present.
  ASSERT_EQ(second->students.size(), 3u);
  // Index 2 is the leaver, last in the name order that names_on shows.
  EXPECT_TRUE(second->students[2].left);
  EXPECT_TRUE(second->students[2].present);
}

TEST_F(Saving, APhoneSaveKeepsItsMarkAndAnOfficeSaveClearsThePhone) {
  // An approved device row for meera_ is inserted straight into the table. Its rowid becomes the
  // phone mark's device.
  ASSERT_TRUE(db_->run(
      "INSERT INTO teacher_devices (teacher_id, token_hash, status, created_at) VALUES (?1, 'h', 'approved', "
      "'2026-07-01T09:00:00')",
      meera_));
  const std::int64_t device = db_->last_insert_rowid();
  // saved_at takes the phone's own time, 16:05, not the pinned clock's 11:10.
  auto phone = save(maths_, "2026-07-13", meera_, {binu_}, PhoneMark{"2026-07-13T16:05:00", device});
  ASSERT_TRUE(phone) << phone.error().text();
  EXPECT_TRUE(phone->session->from_phone);
  EXPECT_EQ(phone->session->saved_at, "2026-07-13T16:05:00");
  EXPECT_EQ(std::ranges::count_if(phone->students, [](const SheetStudent& s) { return !s.present; }), 1);
  // A phone save is audited as the teacher and device instead of "system - -".
  EXPECT_EQ(
      last_audit(),
      "attendance.save teacher " + std::to_string(meera_) + " " + std::to_string(device) +
          R"( {"absent":["Binu"],"batch":"B-10-MAT","date":"2026-07-13","present":2,"substitute":false,"teacher":"Meera"})");

  // The same register saved from the office takes the clock time and stops being a phone save.
  auto office = save(maths_, "2026-07-13", meera_, {});
  ASSERT_TRUE(office) << office.error().text();
  EXPECT_FALSE(office->session->from_phone);
  EXPECT_EQ(office->session->saved_at, "2026-07-15T11:10:00");
  // This is the only session, so this shows that the office update cleared its device_id.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE device_id IS NULL"), 1);
  EXPECT_EQ(
      last_audit(),
      R"(attendance.update system - - {"absent":[],"batch":"B-10-MAT","date":"2026-07-13","present":3,"substitute":false,"teacher":"Meera"})");
}

// A teacher made inactive can still be kept on a class already saved with her. For any other date
// she is refused like any inactive teacher.
TEST_F(Saving, TheSavedTeacherStaysChoosableAfterLeaving) {
  ASSERT_TRUE(save(maths_, "2026-07-09", sita_, {}));
  ASSERT_TRUE(db_->run("UPDATE teachers SET active = 0 WHERE id = ?1", sita_));
  EXPECT_TRUE(save(maths_, "2026-07-09", sita_, {anu_}));
  auto other_day = save(maths_, "2026-07-13", sita_, {});
  ASSERT_FALSE(other_day);
  EXPECT_EQ(other_day.error().problems(),
            (std::vector<Problem>{{"teacherId", "Choose who took the class."}}));
}

}  // namespace
}  // namespace quorva
