/*
 * Tests recent_activity, which reads audit_log rows and gives ActivityItem lines with a sentence,
 * a tone, an actor name and a moment. The fixture seeds one staff member, one teacher and one
 * student so that ids in rows can resolve to names. It writes rows through write, which stamps
 * each row one second after the last, so newest-first order follows write order. The tests cover
 * each action's sentence and tone, actor naming, the twelve-line and 300-row limits, hiding salary
 * lines from office staff, details of any shape, attendance counts, student naming, and a database
 * error.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "dashboard/activity.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using Lines = std::vector<ActivityItem>;

// An audit row as a writer leaves it; each row written is a second later than the one before.
struct Row {
  std::string action;
  // Stored as written: JSON for most actions, plain text for some, nullopt for NULL.
  std::optional<std::string> detail;
  std::optional<std::string> entity = std::nullopt;
  std::optional<std::int64_t> entity_id = std::nullopt;
  // With actor_id left empty, a row counts as written by the system.
  std::string actor_kind = "system";
  std::optional<std::int64_t> actor_id = std::nullopt;
};

class Activity : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ids 1 (staff), 3 (teacher) and 1 (student) are the ones the cases point at; 99 is used
    // throughout as an id that resolves to nobody.
    ASSERT_TRUE(db_->exec(
        "INSERT INTO staff (id, name, access_role) VALUES (1, 'Asha', 'owner');"
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (3, 'Meera', 'monthly', 20000);"
        "INSERT INTO students (id, name, class, admission_date) VALUES (1, 'Anu', '10', '2026-06-01');"));
  }

  // Writes the rows oldest first; gives the moment of the last.
  std::string write(const std::vector<Row>& rows) {
    // Stays empty when rows is empty, so an empty write gives back "".
    std::string at;
    for (const Row& row : rows) {
      // Counts up from 08:00:00 by seconds, e.g. written_ = 3661 gives 8 + 1 = 9 hours, 61 % 60 =
      // 1 minute and 1 second, so "2026-12-09T09:01:01".
      at =
          fmt::format("2026-12-09T{:02}:{:02}:{:02}", 8 + written_ / 3600, written_ / 60 % 60, written_ % 60);
      ++written_;
      // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
      // returning void.
      EXPECT_TRUE(
          db_->run("INSERT INTO audit_log (at, actor_kind, actor_id, action, entity, entity_id, detail) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   at, row.actor_kind, row.actor_id, row.action, row.entity, row.entity_id, row.detail));
    }
    return at;
  }
  // Each copy still takes its own second, so the copies stay strictly ordered.
  void write_many(const Row& row, int times) {
    write(std::vector<Row>(static_cast<std::size_t>(times), row));
  }

  // On a failed read the expectation records the error and an empty list comes back.
  Lines lines(bool owner = true) {
    auto got = recent_activity(*db_, owner);
    EXPECT_TRUE(got.has_value());
    return got.value_or(Lines{});
  }
  // The text of the one line a single row gives.
  std::string text_of(const Row& row) {
    write({row});
    const Lines got = lines();
    // Gives a readable mismatch instead of touching an empty list.
    return got.empty() ? "(no line)" : got.front().text;
  }

  // Declared before db_ so the directory exists when db_ is initialised, and is destroyed after
  // the database closes.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_ = test::open_test_db(dir_ / "quorva.db");
  // Shared by all writes in one test, so moments never repeat even across cases.
  int written_ = 0;
};

TEST_F(Activity, EveryActionHasItsSentenceAndTone) {
  struct Case {
    Row row;
    const char* text;
    const char* tone;
  };
  // Amounts are formatted with Indian digit grouping, e.g. net 150000 becomes ₹1,50,000; an empty
  // tone means neutral.
  const Case cases[] = {
      {{"device.new", "Android \u00b7 Chrome", std::nullopt, std::nullopt, "teacher", 3},
       "New phone waiting for approval: Android \u00b7 Chrome",
       "warn"},
      {{"checkin.in", "Meera"}, "Meera checked in", ""},
      {{"checkin.out", "Meera"}, "Meera checked out", ""},
      {{"pin.locked", "Binu"}, "Binu's PIN locked after 5 wrong tries", "bad"},
      {{"salary.paid", R"({"month":"2026-11","name":"Meera","net":150000})"},
       "Meera's salary marked paid \u00b7 \u20b91,50,000",
       "ok"},
      {{"salary.advance", R"({"amount":5000,"date":"2026-12-01"})"}, "Advance of \u20b95,000 given", ""},
      {{"payment.take", R"({"amount":1500,"mode":"cash","receipt":"R-2026-0001","student":"Anu"})"},
       "Took \u20b91,500 from Anu \u00b7 R-2026-0001",
       "ok"},
      {{"payment.cancel",
        R"({"amount":1500,"reason":"Entered twice","receipt":"R-2026-0001","student":"Anu"})"},
       "Cancelled receipt R-2026-0001 (Anu): Entered twice",
       "bad"},
      {{"whatsapp.fee", R"({"batchId":null,"date":null,"lang":"ml"})", "student", 1},
       "WhatsApp fee reminder to Anu's parent",
       ""},
      {{"whatsapp.absent", R"({"batchId":4,"date":"2026-12-09","lang":"en"})", "student", 1},
       "WhatsApp absence message to Anu's parent",
       ""},
      {{"device.reject", R"({"phone":"iPhone \u00b7 Safari","teacher":"Meera"})"},
       "Refused a phone for Meera",
       "bad"},
      {{"device.approve", R"({"phone":"Android","teacher":"Meera"})"}, "Approved Meera's phone", "ok"},
      {{"student.create", R"({"batches":[],"class":"10","discount":0,"name":"Devi"})"},
       "Added student Devi (class 10)",
       "ok"},
      {{"student.deactivate", "1"}, "Marked Anu as left the centre", ""},
      {{"student.reactivate", "1"}, "Brought back Anu", ""},
      {{"holiday.create", R"({"date":"2026-12-25","name":"Christmas"})"}, "Added a holiday", ""},
      {{"backup.restore", R"({"centre":"Bright Future","createdAt":"2026-12-09T16:25:00"})"},
       "Restored a backup made 9 Dec 2026",
       "warn"},
      {{"backup.password_set", std::nullopt}, "Set the backup password; backups started", "ok"},
      {{"backup.password_change", std::nullopt}, "Changed the backup password", "warn"},
      {{"attendance.save",
        R"({"absent":["Anu","Devi"],"batch":"B-10M","date":"2026-12-09","present":18,"substitute":true,"teacher":"Ravi"})"},
       "B-10M attendance taken by Ravi (substitute): 18 present, 2 absent",
       "warn"},
      {{"attendance.update",
        R"({"absent":[],"batch":"B-10M","date":"2026-12-09","present":20,"substitute":false,"teacher":"Meera"})"},
       "B-10M attendance corrected: 20 present, 0 absent",
       "ok"},
      {{"attendance.edit_approved", R"({"approvedBy":"Asha","batch":"B-10M","date":"2026-12-01"})"},
       "Asha approved a late correction to B-10M on 1 Dec 2026",
       "warn"},
  };
  // Rows pile up across cases, but each new row is a second newer, so the front line is always the
  // one just written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.action);
    const std::string at = write({c.row});
    const Lines got = lines();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().at, at);
    EXPECT_EQ(got.front().text, c.text);
    EXPECT_EQ(got.front().tone, c.tone);
  }
}

TEST_F(Activity, WhoIsTheActorByNameElseTeacherElseQuorva) {
  struct Case {
    const char* name;
    const char* kind;
    std::optional<std::int64_t> id;
    const char* who;
  };
  // A staff id that resolves to nobody falls back to Quorva, while a teacher id that resolves to
  // nobody still reads "Teacher".
  const Case cases[] = {
      {"staff member", "staff", 1, "Asha"},
      {"teacher", "teacher", 3, "Meera"},
      {"teacher since removed", "teacher", 99, "Teacher"},
      {"staff member since removed", "staff", 99, "Quorva"},
      {"the system with nobody signed in", "system", std::nullopt, "Quorva"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // holiday.create is used because its sentence does not depend on the actor.
    write({{"holiday.create", std::nullopt, std::nullopt, std::nullopt, c.kind, c.id}});
    EXPECT_EQ(lines().front().who, c.who);
  }
}

TEST_F(Activity, TwelveNewestLinesAmongTheNewestThreeHundredRows) {
  const Row holiday{"holiday.create", std::nullopt};
  // Thirteen rows from 08:00:00 to 08:00:12; newest first, the twelve lines run from 08:00:12 down
  // to 08:00:01.
  write_many(holiday, 13);
  Lines got = lines();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got.front().at, "2026-12-09T08:00:12");
  EXPECT_EQ(got.back().at, "2026-12-09T08:00:01") << "the oldest of the thirteen is left out";

  // Sign-ins and sign-outs are not read at all; any other action counts towards the 300.
  write_many({"sign_in", std::nullopt, std::nullopt, std::nullopt, "staff", 1}, 150);
  // 300 sign-in and sign-out rows would push out every holiday if they were read, so still seeing
  // twelve lines shows they are skipped.
  write_many({"sign_out", std::nullopt, std::nullopt, std::nullopt, "staff", 1}, 150);
  EXPECT_EQ(lines().size(), 12u);
  // The newest 300 readable rows are now these 299 plus the holiday at 08:00:12; centre.update
  // gives no line of its own, so one line is left.
  write_many({"centre.update", "{}"}, 299);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines().front().at, "2026-12-09T08:00:12");
  // One more row pushes the last holiday out of the 300, and student.update gives no line either.
  write({{"student.update", "{}"}});
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(Activity, OfficeStaffSeeNoSalaryLinesAndTheRestMoveUp) {
  // Holidays at 08:00:00 to 08:00:11, then the advance at :12, check-in at :13 and salary paid at
  // :14.
  write_many({"holiday.create", std::nullopt}, 12);
  write({{"salary.advance", R"({"amount":500,"date":"2026-12-09"})"},
         {"checkin.in", "Meera"},
         {"salary.paid", R"({"month":"2026-11","name":"Meera","net":1000})"}});
  const Lines owner = lines(true);
  const Lines office = lines(false);
  // Owner sees :14 down to :03; office staff lose both salary lines, so the check-in is followed
  // by eleven holidays down to :01.
  ASSERT_EQ(owner.size(), 12u);
  ASSERT_EQ(office.size(), 12u);
  EXPECT_EQ(owner[0].text, "Meera's salary marked paid \u00b7 \u20b91,000");
  EXPECT_EQ(owner[2].text, "Advance of \u20b9500 given");
  EXPECT_EQ(office[0].text, "Meera checked in");
  EXPECT_EQ(office[1].text, "Added a holiday");
  EXPECT_EQ(office[11].at, "2026-12-09T08:00:01");
  EXPECT_EQ(owner[11].at, "2026-12-09T08:00:03");
}

TEST_F(Activity, DetailsOfAnyShapeNeverFail) {
  struct Case {
    const char* name;
    std::optional<std::string> detail;
    std::string text;
  };
  // 100000 levels of nesting must still give a line rather than fail.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string huge =
      R"({"amount":7,"mode":"cash","receipt":"R","student":")" + std::string(1 << 20, 'a') + "\"}";
  // Amounts are taken only as JSON integers that fit in 64 bits; a fraction, an exponent or 2^63
  // reads as 0, while -2^63 fits and is grouped. Members of the wrong type read as 0 or an empty
  // text.
  const Case cases[] = {
      {"NULL", std::nullopt, "Took \u20b90 from  \u00b7 "},
      {"empty", "", "Took \u20b90 from  \u00b7 "},
      {"not JSON", "amount: 1500", "Took \u20b90 from  \u00b7 "},
      {"a bare number", "17", "Took \u20b90 from  \u00b7 "},
      {"an array", "[1,2]", "Took \u20b90 from  \u00b7 "},
      {"deeply nested arrays", deep, "Took \u20b90 from  \u00b7 "},
      {"members of other types", R"({"amount":"1500","student":7,"receipt":null})",
       "Took \u20b90 from  \u00b7 "},
      {"a fraction", R"({"amount":1500.5,"student":"Anu","receipt":"R-1"})",
       "Took \u20b90 from Anu \u00b7 R-1"},
      {"an exponent", R"({"amount":1e3,"student":"Anu","receipt":"R-1"})",
       "Took \u20b90 from Anu \u00b7 R-1"},
      {"2^63", R"({"amount":9223372036854775808})", "Took \u20b90 from  \u00b7 "},
      {"-2^63", R"({"amount":-9223372036854775808})",
       "Took \u20b9-92,23,37,20,36,85,47,75,808 from  \u00b7 "},
      {"a key twice: the last counts", R"({"amount":1,"amount":2})", "Took \u20b92 from  \u00b7 "},
      {"a megabyte", huge, "Took \u20b97 from " + std::string(1 << 20, 'a') + " \u00b7 R"},
      {"invalid UTF-8 inside JSON", "{\"amount\":5,\"student\":\"A\xff\"}", "Took \u20b90 from  \u00b7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of({"payment.take", c.detail}), c.text);
  }

  // A plain-text detail from a restored file: its broken bytes become U+FFFD.
  EXPECT_EQ(text_of({"checkin.in", std::string("Me\xff\xfe"
                                               "era")}),
            "Me\uFFFD\uFFFDera checked in");
  // A NULL detail leaves only the fixed start of the sentence.
  EXPECT_EQ(text_of({"device.new", std::nullopt}), "New phone waiting for approval: ");
  // A createdAt too short to be a date gives nothing after "made".
  EXPECT_EQ(text_of({"backup.restore", R"({"createdAt":"2026-12-0"})"}), "Restored a backup made ");
  EXPECT_EQ(text_of({"backup.restore", R"({"createdAt":"९९९९-१२-०९T"})"}),
            "Restored a backup made ९९९९-१२-०९")
      << "ten characters, not bytes, given back unread";
  // A date that cannot be read is shown as written.
  EXPECT_EQ(text_of({"attendance.edit_approved", R"({"approvedBy":"Asha","batch":"B","date":"soon"})"}),
            "Asha approved a late correction to B on soon");
}

TEST_F(Activity, AttendanceLinesCountOnlyAnArrayAndNeedATrueSubstitute) {
  struct Case {
    const char* detail;
    const char* text;
    const char* tone;
  };
  // The absent count comes only from an array, and "by teacher (substitute)" appears only when
  // substitute is JSON true. The tone is warn exactly when someone is absent; a substitute alone
  // leaves it ok.
  const Case cases[] = {
      {R"({"absent":[4,5],"batch":"B-1","present":9,"teacher":"Ravi"})",
       "B-1 attendance taken: 9 present, 2 absent", "warn"},
      {R"({"absent":[],"batch":"B-1","present":9,"substitute":false,"teacher":"Ravi"})",
       "B-1 attendance taken: 9 present, 0 absent", "ok"},
      {R"({"absent":2,"batch":"B-1","present":9,"substitute":"true","teacher":"Ravi"})",
       "B-1 attendance taken: 9 present, 0 absent", "ok"},
      {R"({"absent":{"a":1},"batch":"B-1","present":9,"substitute":1})",
       "B-1 attendance taken: 9 present, 0 absent", "ok"},
      {R"({"substitute":true})", " attendance taken by  (substitute): 0 present, 0 absent", "ok"},
      {"[]", " attendance taken: 0 present, 0 absent", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    write({{"attendance.save", c.detail}});
    const ActivityItem line = lines().front();
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.tone, c.tone);
  }
}

TEST_F(Activity, AStudentIsNamedByTheRowElseTheDetailElseAStudent) {
  struct Case {
    const char* name;
    Row row;
    const char* text;
  };
  // The row's own student entity wins, then the detail's name member even when empty, then "a
  // student". For leaving and coming back the whole detail must be a bare integer id, spaces
  // allowed; a quoted id, a fraction or a number past 64 bits do not name.
  const Case cases[] = {
      {"the row's student",
       {"whatsapp.absent", R"({"name":"Devi"})", "student", 1},
       "WhatsApp absence message to Anu's parent"},
      {"student gone, name in the detail",
       {"whatsapp.absent", R"({"name":"Devi"})", "student", 99},
       "WhatsApp absence message to Devi's parent"},
      {"an empty name counts",
       {"whatsapp.fee", R"({"name":""})", "student", 99},
       "WhatsApp fee reminder to 's parent"},
      {"neither",
       {"whatsapp.absent", R"({"lang":"ml"})", "student", 99},
       "WhatsApp absence message to a student's parent"},
      {"another entity is not a student",
       {"whatsapp.fee", "{}", "payment", 1},
       "WhatsApp fee reminder to a student's parent"},
      // A student's leaving and coming back carry the id as the whole detail.
      {"leaving, by the id in the detail", {"student.deactivate", "1"}, "Marked Anu as left the centre"},
      {"coming back, the id spaced", {"student.reactivate", " 1 "}, "Brought back Anu"},
      {"an id nobody has", {"student.deactivate", "99"}, "Marked a student as left the centre"},
      {"an id as text", {"student.deactivate", R"("1")"}, "Marked a student as left the centre"},
      {"an id with a fraction", {"student.reactivate", "1.0"}, "Brought back a student"},
      {"an id past 64 bits", {"student.reactivate", "18446744073709551617"}, "Brought back a student"},
      {"the row's student first", {"student.reactivate", "99", "student", 1}, "Brought back Anu"},
      {"an id elsewhere does not name", {"whatsapp.fee", "1"}, "WhatsApp fee reminder to a student's parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(c.row), c.text);
  }
  // The rows themselves are left as they were written.
  EXPECT_EQ(*db_->one_int("SELECT count(*) FROM audit_log WHERE entity IS NULL AND action LIKE 'student.%'"),
            6);
}

TEST_F(Activity, ADatabaseErrorIsReturned) {
  // The students table is read to name actors and students, so renaming it makes the read fail.
  ASSERT_TRUE(db_->exec("ALTER TABLE students RENAME TO students_gone"));
  // A failed query gives an empty optional rather than a partial list.
  EXPECT_FALSE(recent_activity(*db_, true).has_value());
}

}  // namespace
}  // namespace quorva
