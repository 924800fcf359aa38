// Building a message from its template, and the audit row that records its opening.
#include "messages/whatsapp_message.hpp"

#include <gtest/gtest.h>

#include "app/centre.hpp"
#include "attendance/attendance_fixture.hpp"
#include "base/clock.hpp"
#include "messages/whatsapp.hpp"
#include "store/audit.hpp"

namespace quorva {
namespace {

using test::day;

// Every fill-in in one line, so that each case shows what was filled and what stayed.
constexpr std::string_view kAll =
    "P={parent}|S={student}|B={batch}|T={time}|D={date}|A={amount}|U={due}|Y={year}|C={centre}";

// All English templates use kAll, so one line shows every fill-in. Hindi has absent and fee
// templates and Malayalam only a fee template. Anu is the only student with a phone and a named
// parent.
class BuildMessage : public test::AttendanceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(save_centre_tx(*db_, {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}));
    const quorva::Setup setup{"en",
                              "91",
                              {{"absent", "en", std::string(kAll)},
                               {"fee", "en", std::string(kAll)},
                               {"absent", "hi", "HI {student}"},
                               {"fee", "hi", "HI {student}"},
                               {"fee", "ml", "ML {student}"}}};
    ASSERT_TRUE(whatsapp::save_setup(*db_, setup));
    // The batch's name, "Class 10 · Maths", and its Monday 16:00 timetable, both seen in the cases
    // below, come from the fixture's add_batch.
    teacher_ = centre_.add_teacher("Meera");
    batch_ = centre_.add_batch({.teacher = teacher_});
    anu_ = centre_.add_student("Anu", {batch_}, "2026-06-01", "9847000001");
    ASSERT_TRUE(db_->run("UPDATE students SET parent_name = 'Suma' WHERE id = ?1", anu_));
  }
  // Adds a student to batch_ and then applies a raw SET fragment, so a case can null a column or
  // store an odd value directly. A failed update reports its SQL.
  std::int64_t student(const std::string& name, const std::string& set_sql) {
    const std::int64_t id = centre_.add_student(name, {batch_});
    EXPECT_TRUE(db_->run("UPDATE students SET " + set_sql + " WHERE id = ?1", id)) << set_sql;
    return id;
  }
  // The message is always built against the fixture's academic year, with "today" defaulting to
  // kToday unless a case moves it.
  std::expected<WhatsAppMessage, AppError> build(const MessageInput& input, Date today = kToday) {
    return build_message(*db_, centre_.year().id, input, today);
  }
  // The text, or the failure's message.
  std::string outcome(const MessageInput& input, Date today = kToday) {
    auto message = build(input, today);
    return message ? message->text : "error: " + message.error().message();
  }

  std::int64_t teacher_ = 0;
  std::int64_t batch_ = 0;
  std::int64_t anu_ = 0;
};

// A fee fills parent, student, date, amount, due, year and centre, and leaves {batch} and {time}.
// An absence fills batch and time and leaves {amount} and {due}. A date that cannot be read is
// echoed as given, with an empty time.
TEST_F(BuildMessage, FillsEachKindFromItsOwnSources) {
  // Thursday 9 July: the class was held at 17:30 although the timetable says 16:00.
  ASSERT_TRUE(save(batch_, "2026-07-09", teacher_, {anu_}));
  // The held session's own start time overrides the timetable, which is what turns 9 Jul into 5:30
  // PM.
  ASSERT_TRUE(db_->run("UPDATE sessions SET start_time = '17:30' WHERE date = '2026-07-09'"));
  const std::int64_t no_parent = student("Devi", "parent_name = NULL");
  const std::int64_t braces = student("Ravi {parent}", "parent_name = 'Mother of {student}'");
  const std::int64_t no_batches = centre_.add_student("Gopi", {});
  const auto fee = [](std::int64_t id) { return MessageInput{.kind = "fee", .student_id = id}; };
  const auto absent = [&](std::optional<std::string> date) {
    return MessageInput{.kind = "absent", .student_id = anu_, .batch_id = batch_, .date = std::move(date)};
  };
  struct Case {
    const char* name;
    MessageInput input;
    std::string text;
  };
  // In "names holding fill-ins", {parent} is replaced first with "Mother of {student}". Replacing
  // {student} then rewrites that as "Mother of Ravi {parent}", and the {parent} brought in by the
  // name stays as it is.
  const Case cases[] = {
      {"fee with all of it due", fee(anu_),
       "P=Suma|S=Anu|B={batch}|T={time}|D=15 Jul 2026|A=₹12,000|U=1 Jun 2026|Y=2026\u201327|C=Bright Future"},
      {"fee without a parent's name", fee(no_parent),
       "P=Parent|S=Devi|B={batch}|T={time}|D=15 Jul 2026|A=₹12,000|U=1 Jun 2026|Y=2026\u201327|C=Bright "
       "Future"},
      {"fee with nothing to pay", fee(no_batches),
       "P=Parent of Gopi|S=Gopi|B={batch}|T={time}|D=15 Jul 2026|A=₹0|U=|Y=2026\u201327|C=Bright Future"},
      {"names holding fill-ins", fee(braces),
       "P=Mother of Ravi {parent}|S=Ravi {parent}|B={batch}|T={time}|D=15 Jul 2026|A=₹12,000|U=1 Jun "
       "2026|Y=2026\u201327|C=Bright Future"},
      {"absence on a Monday: the timetable's time", absent("2026-07-13"),
       "P=Suma|S=Anu|B=Class 10 · Maths|T=4:00 PM|D=13 Jul 2026|A={amount}|U={due}|Y=2026\u201327|C=Bright "
       "Future"},
      {"absence on a day the class was held late", absent("2026-07-09"),
       "P=Suma|S=Anu|B=Class 10 · Maths|T=5:30 PM|D=9 Jul 2026|A={amount}|U={due}|Y=2026\u201327|C=Bright "
       "Future"},
      {"absence without a date: today, a Wednesday with no class", absent(std::nullopt),
       "P=Suma|S=Anu|B=Class 10 · Maths|T=|D=15 Jul 2026|A={amount}|U={due}|Y=2026\u201327|C=Bright Future"},
      {"absence for a day that is no date", absent("<b>x</b>"),
       "P=Suma|S=Anu|B=Class 10 · Maths|T=|D=<b>x</b>|A={amount}|U={due}|Y=2026\u201327|C=Bright Future"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.input), c.text);
  }
}

// On 15 Jul the first instalment, due 15 Jun, is unpaid, so the amount is ₹3,000. On 10 Jun
// nothing is due yet, so the whole ₹12,000 balance is shown, with the next due date.
TEST_F(BuildMessage, AmountIsWhatIsDueNowElseTheBalance) {
  // Four instalments of 3,000 on 15 Jun, 15 Sep, 5 Dec and 5 Feb.
  ASSERT_TRUE(db_->run(
      "UPDATE batches SET plan_id = (SELECT id FROM instalment_plans WHERE academic_year_id = ?1 AND name = "
      "'4 instalments')",
      centre_.year().id));
  const MessageInput fee{.kind = "fee", .student_id = anu_};
  EXPECT_NE(outcome(fee).find("|A=₹3,000|U=15 Jun 2026|"), std::string::npos) << outcome(fee);
  EXPECT_NE(outcome(fee, day(2026, 6, 10)).find("|D=10 Jun 2026|A=₹12,000|U=15 Jun 2026|"), std::string::npos)
      << outcome(fee, day(2026, 6, 10));
}

// A valid requested language beats the student's own. An unknown one such as "fr" falls back to
// the student's, and a student without one gets the setup default. Requested codes are compared
// case-insensitively.
TEST_F(BuildMessage, ChoosesTheLanguage) {
  const std::int64_t hindi = student("Biju", "msg_lang = 'hi'");
  struct Case {
    const char* name;
    MessageInput input;
    std::string lang;
    std::string text;
  };
  const Case cases[] = {
      {"the student's own", {.kind = "fee", .student_id = hindi}, "hi", "HI Biju"},
      {"the default for a student without one", {.kind = "fee", .student_id = anu_, .lang = "EN"}, "en", ""},
      {"a valid code asked for", {.kind = "fee", .student_id = hindi, .lang = "ml"}, "ml", "ML Biju"},
      {"an unknown code ignored", {.kind = "fee", .student_id = hindi, .lang = "fr"}, "hi", "HI Biju"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = build(c.input);
    ASSERT_TRUE(message) << message.error().message();
    EXPECT_EQ(message->lang, c.lang);
    // An empty expected text means only the chosen language is checked in that case.
    if (!c.text.empty()) {
      EXPECT_EQ(message->text, c.text);
    }
  }
  // No absence template in Malayalam: an empty text, and no failure.
  ASSERT_TRUE(db_->run("DELETE FROM whatsapp_templates WHERE kind = 'absent' AND lang = 'ml'"));
  auto empty = build({.kind = "absent", .student_id = hindi, .batch_id = batch_, .lang = "ml"});
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->text, "");
  EXPECT_TRUE(empty->link.ends_with("&text="));
}

// Checks run in order: the kind, then the student, then the parent's phone, then the batch, then
// whether the batch exists. Nila's absence has no batch either, yet the phone error comes first.
TEST_F(BuildMessage, FailsInOrder) {
  const std::int64_t no_phone = student("Nila", "parent_phone = NULL");
  const std::int64_t no_digits = student("Joel", "parent_phone = ' - '");
  struct Case {
    const char* name;
    MessageInput input;
    std::string message;
  };
  const Case cases[] = {
      {"kind in capitals", {.kind = "Absent", .student_id = anu_, .batch_id = batch_}, "Unknown message."},
      {"nothing sent", {}, "Unknown message."},
      {"no student", {.kind = "fee", .student_id = 0}, "That student no longer exists."},
      {"no parent's phone",
       {.kind = "absent", .student_id = no_phone},
       "Nila has no parent's phone number. Add it on the Students screen first."},
      {"a phone without digits",
       {.kind = "fee", .student_id = no_digits},
       "Joel has no parent's phone number. Add it on the Students screen first."},
      {"absence without a batch",
       {.kind = "absent", .student_id = anu_, .batch_id = std::nullopt},
       "Which class was missed?"},
      {"a batch that is gone",
       {.kind = "absent", .student_id = anu_, .batch_id = 999},
       "That batch no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.input), "error: " + c.message);
  }
}

TEST_F(BuildMessage, LinksCarryOnlyDigitsAndEncodedBytes) {
  const std::int64_t malayalam = student("അനു", "parent_name = 'സുമ', msg_lang = 'ml'");
  const std::int64_t hindi =
      student("अनु", "parent_name = 'सुमा', msg_lang = 'hi', parent_phone = '9847000002'");
  // A number edited by hand, and a country code stored with its plus.
  const std::int64_t edited = student("Edited", "parent_phone = '98470 12345&text=pay#x'");
  // The "+91" code and the "&", "#", "+" and "%" in the bodies test that the link keeps only the
  // phone's digits and percent-encodes every reserved or non-ASCII byte of the text.
  ASSERT_TRUE(
      whatsapp::save_setup(*db_, {"en",
                                  "+91",
                                  {{"fee", "ml", "പ്രിയ {parent}, {student}\u200dക്ക് \u200cഫീസ്\n₹3,500 & #+%"},
                                   {"fee", "hi", "प्रिय {parent}, {student}"},
                                   {"fee", "en", "A & B = 100%"}}}));
  // The setting is also written directly with its plus, so building must drop a stored "+" and not
  // only one removed when the setup is saved.
  ASSERT_TRUE(db_->run("UPDATE settings SET value = '+91' WHERE key = 'whatsapp.country_code'"));
  // The fixture gives this student a phone; it is read back so the expected link can be built from
  // it.
  const std::string malayalam_phone =
      db_->one_text("SELECT parent_phone FROM students WHERE id = ?1", malayalam)->value_or("");
  struct Case {
    const char* name;
    std::int64_t student;
    std::string link;
  };
  const Case cases[] = {
      {"Malayalam with joiners", malayalam,
       "whatsapp://send?phone=91" + malayalam_phone +
           "&text=%E0%B4%AA%E0%B5%8D%E0%B4%B0%E0%B4%BF%E0%B4%AF%20%E0%B4%B8%E0%B5%81%E0%B4%AE%2C%20%E0%B4%85%"
           "E0%"
           "B4%A8%E0%B5%81%E2%80%8D%E0%B4%95%E0%B5%8D%E0%B4%95%E0%B5%8D%20%E2%80%8C%E0%B4%AB%E0%B5%80%E0%B4%"
           "B8%"
           "E0%B5%8D%0A%E2%82%B93%2C500%20%26%20%23%2B%25"},
      {"Hindi", hindi,
       "whatsapp://send?phone=919847000002&text=%E0%A4%AA%E0%A5%8D%E0%A4%B0%E0%A4%BF%E0%A4%AF%20%E0%A4%B8%E0%"
       "A5%81%E0%A4%AE%E0%A4%BE%2C%20%E0%A4%85%E0%A4%A8%E0%A5%81"},
      {"a number edited by hand", edited,
       "whatsapp://send?phone=919847012345&text=A%20%26%20B%20%3D%20100%25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = build({.kind = "fee", .student_id = c.student});
    ASSERT_TRUE(message) << message.error().message();
    EXPECT_EQ(message->link, c.link);
    EXPECT_EQ(message->phone, c.link.substr(22, c.link.find('&') - 22));
  }
}

// A number stored with the centre's own country code or a leading 0 is read as the Students form reads a
// typed one, so the link carries the code once; other digits, another country's code among them, go as
// stored.
TEST_F(BuildMessage, StoredNumbersLoseTheCentresOwnCodeOrALeadingZero) {
  struct Case {
    const char* code;
    const char* stored;
    const char* phone;
  };
  const Case cases[] = {
      {"91", "9847012345", "919847012345"},         {"91", "919847012345", "919847012345"},
      {"91", "09847012345", "919847012345"},        {"91", "+91 98470 12345", "919847012345"},
      {"91", "098470-12345", "919847012345"},       {"91", "9198470123", "919198470123"},
      {"91", "91984701234", "9191984701234"},       {"91", "0919847012345", "910919847012345"},
      {"971", "919847012345", "971919847012345"},   {"971", "9719847012345", "9719847012345"},
      {"971", "+971 98470 12345", "9719847012345"}, {"971", "09847012345", "9719847012345"},
      {"971", "9847012345", "9719847012345"},       {"971", "971984701234", "971971984701234"},
      {"1", "19847012345", "19847012345"},          {"1", "919847012345", "1919847012345"},
      {"1", "1984701234", "11984701234"},
  };
  // In these cases the centre's code or a leading 0 comes off only when exactly ten digits remain.
  // For example, "0919847012345" leaves twelve digits, so it keeps its 0 and gains "91".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.stored);
    // The country code and the phone are both rewritten on the same student for each case, so no
    // case depends on an earlier one.
    ASSERT_TRUE(db_->run("UPDATE settings SET value = ?1 WHERE key = 'whatsapp.country_code'", c.code));
    ASSERT_TRUE(db_->run("UPDATE students SET parent_phone = ?1 WHERE id = ?2", c.stored, anu_));
    auto message = build({.kind = "fee", .student_id = anu_});
    ASSERT_TRUE(message) << message.error().message();
    EXPECT_EQ(message->phone, c.phone);
    EXPECT_TRUE(message->link.starts_with("whatsapp://send?phone=" + std::string(c.phone) + "&text="));
  }
}

// Each pair is applied to the whole text in list order. {parent}, including the one inside
// "{{parent}}", is replaced first. Then {student} is replaced, including the one inserted by the
// parent value. A {student} inserted by the student value stays, as does {due}, which has no pair.
TEST_F(BuildMessage, FillTemplateReplacesInListOrderOnTheTextSoFar) {
  const std::vector<std::pair<std::string_view, std::string>> pairs = {
      {"{parent}", "Mother of {student} {parent}"}, {"{student}", "Anu {student}"}, {"{date}", "9 Dec"}};
  EXPECT_EQ(
      fill_template("{parent}/{student}/{date}{date}/{due}/{{parent}}", pairs),
      "Mother of Anu {student} {parent}/Anu {student}/9 Dec9 Dec/{due}/{Mother of Anu {student} {parent}}");
}

// The staff id and the clock are process-wide, so they are set here and cleared at the end. Each
// call must return now_stamp() and write a row whose detail lists batchId, date and lang in that
// order, with the date's quotes escaped.
TEST_F(BuildMessage, RecordSentWritesOneAuditRowAsTheDetailSays) {
  set_current_staff(7);
  set_test_clock(1781000000);
  struct Case {
    const char* name;
    MessageInput input;
    std::string lang;
    std::string row;
  };
  const Case cases[] = {
      {"fee from the fees screen",
       {.kind = "fee", .student_id = anu_},
       "en",
       R"(whatsapp.fee|student|)" + std::to_string(anu_) + R"(|{"batchId":null,"date":null,"lang":"en"})"},
      {"absence without a date",
       {.kind = "absent", .student_id = anu_, .batch_id = 4},
       "ml",
       R"(whatsapp.absent|student|)" + std::to_string(anu_) + R"(|{"batchId":4,"date":null,"lang":"ml"})"},
      {"absence with a date as sent",
       {.kind = "absent", .student_id = 3, .batch_id = 4, .date = "<b>\"x\"</b>"},
       "hi",
       R"(whatsapp.absent|student|3|{"batchId":4,"date":"<b>\"x\"</b>","lang":"hi"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = record_sent(*db_, c.input, c.lang);
    ASSERT_TRUE(at) << at.error().message();
    EXPECT_EQ(*at, now_stamp());
    EXPECT_EQ(text("SELECT action || '|' || entity || '|' || entity_id || '|' || detail FROM audit_log "
                   "ORDER BY id DESC LIMIT 1"),
              c.row);
    EXPECT_EQ(
        text("SELECT actor_kind || ' ' || actor_id || ' ' || at FROM audit_log ORDER BY id DESC LIMIT 1"),
        "staff 7 " + *at);
  }
  // Clearing both keeps the fixed staff and clock from leaking into later tests.
  set_current_staff(std::nullopt);
  set_test_clock(std::nullopt);
}

}  // namespace
}  // namespace quorva
