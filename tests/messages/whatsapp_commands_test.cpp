// The WhatsApp commands through the dispatcher, with the platform's handler lookup and opening faked.
#include <gtest/gtest.h>

#include "base/json_out.hpp"
#include "messages/sent_messages.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// Wednesday 9 December 2026, 16:12:40 in India.
constexpr std::time_t kMoment = 1796812960;

// The fixture's clock is fixed at kMoment and the platform is faked. Each test can set whether a
// "whatsapp" URL handler exists and whether the shell open succeeds, then read back which links
// were opened.
class WhatsAppCommands : public test::CommandFixture {
 protected:
  WhatsAppCommands() : CommandFixture(kMoment) {}
  void SetUp() override {
    CommandFixture::SetUp();
    // Only the opening of the reply is checked. The saved student gets id 1, parent Ravi and phone
    // 9847000001, which the links and audit rows below rely on.
    set_up_centre_and_owner();
    ASSERT_EQ(
        call(
            "student_save",
            R"({"student":{"name":"Anu","class":"10","parentName":"Ravi","parentPhone":"9847000001","admissionDate":"2026-06-01","msgLang":"en"}})")
            .substr(0, 6),
        "{\"ok\":");
    // Saving the student writes audit rows of its own, so refusal tests compare against this count
    // rather than against zero.
    rows_before_ = count("SELECT count(*) FROM audit_log");
  }
  // Counts only message openings, leaving aside the student and setup rows also kept in audit_log.
  std::int64_t openings() { return count("SELECT count(*) FROM audit_log WHERE action LIKE 'whatsapp.%'"); }

  std::int64_t rows_before_ = 0;
  const std::string fee_ = R"({"input":{"kind":"fee","studentId":1}})";
  // The exact reply for both a missing URL handler and a failed shell open; the second stage of
  // the first test shows that a failed open records nothing.
  const std::string not_opened_ =
      R"({"err":{"kind":"failed","message":"WhatsApp Desktop didn't open. Install WhatsApp from the Microsoft Store on this PC and log in with the centre's WhatsApp number, then try again."}})";
};

// There are three stages. Without a handler nothing is opened, and only the "whatsapp" scheme is
// queried. With a handler but a failed open, the link is tried once and no row is written. On
// success one row is written, and the requested "EN" comes back as "en".
TEST_F(WhatsAppCommands, OpenRecordsOnlyWhatWindowsOpened) {
  platform_->url_handler = false;
  EXPECT_EQ(call("whatsapp_open", fee_), not_opened_);
  EXPECT_TRUE(platform_->opened.empty());
  EXPECT_EQ(platform_->handler_queries, std::vector<std::string>{"whatsapp"});

  platform_->url_handler = true;
  platform_->shell_open_result = false;
  EXPECT_EQ(call("whatsapp_open", fee_), not_opened_);
  ASSERT_EQ(platform_->opened.size(), 1u);
  // The country code 91 is prefixed to the stored phone, and the text is percent-encoded, with
  // spaces as %20 and the comma as %2C.
  EXPECT_TRUE(platform_->opened[0].starts_with("whatsapp://send?phone=919847000001&text=Dear%20Ravi%2C%20"));
  EXPECT_EQ(openings(), 0);

  platform_->shell_open_result = true;
  EXPECT_EQ(call("whatsapp_open", R"({"input":{"kind":"fee","studentId":1,"lang":"EN"}})"),
            R"({"ok":{"at":"2026-12-09T16:12:40","lang":"en"}})");
  EXPECT_EQ(openings(), 1);
  // A null device_id shows as "-". The row is stamped with the fixed clock and carries the detail
  // that sent_messages later parses.
  EXPECT_EQ(
      *db().one_text("SELECT actor_kind || ' ' || actor_id || ' ' || ifnull(device_id, '-') || ' ' || "
                     "action || ' ' || entity || ' ' || entity_id || ' ' || at || ' ' || detail "
                     "FROM audit_log WHERE action LIKE 'whatsapp.%'"),
      R"(staff 1 - whatsapp.fee student 1 2026-12-09T16:12:40 {"batchId":null,"date":null,"lang":"en"})");
}

// The kind is matched case-sensitively. A missing or zero studentId both mean the student is gone.
// An absence without a batch is refused before its impossible date is looked at.
TEST_F(WhatsAppCommands, RefusalsOpenAndRecordNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"input":{"kind":"Absent","studentId":1,"batchId":1}})", "Unknown message."},
      {R"({"input":{"kind":"fee"}})", "That student no longer exists."},
      {R"({"input":{"kind":"fee","studentId":0}})", "That student no longer exists."},
      {R"({"input":{"kind":"absent","studentId":1,"date":"2026-02-30"}})", "Which class was missed?"},
  };
  for (const auto& [payload, message] : cases) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(call("whatsapp_open", payload),
              R"({"err":{"kind":"failed","message":")" + std::string(message) + "\"}}");
  }
  // A missing handler is told only after the message could be built.
  platform_->url_handler = false;
  // Student 5 does not exist, so the student error comes back even though no handler is installed
  // either; nothing is opened or recorded.
  EXPECT_EQ(call("whatsapp_open", R"({"input":{"kind":"fee","studentId":5}})"),
            R"({"err":{"kind":"failed","message":"That student no longer exists."}})");
  EXPECT_TRUE(platform_->opened.empty());
  // No refusal added any audit row.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), rows_before_);
}

// A null, missing or space-padded date all read as the day of kMoment. On 9 Jan 2027 the fee sent
// on 9 Dec falls outside the thirty-day window, so the list is empty.
TEST_F(WhatsAppCommands, SentReadsTheDayOrRefusesIt) {
  ASSERT_EQ(call("whatsapp_open", fee_).substr(0, 6), "{\"ok\":");
  const std::string listed =
      R"({"ok":[{"kind":"fee","studentId":1,"batchId":null,"date":null,"at":"2026-12-09T16:12:40","by":"Asha"}]})";
  EXPECT_EQ(call("whatsapp_sent", R"({"date":null})"), listed);
  EXPECT_EQ(call("whatsapp_sent", "{}"), listed);
  EXPECT_EQ(call("whatsapp_sent", R"({"date":" 2026-12-09 "})"), listed);
  EXPECT_EQ(call("whatsapp_sent", R"({"date":"2027-01-09"})"), R"({"ok":[]})");
  // Another date layout, an impossible month, an empty string and markup are all refused with the
  // same message.
  for (const char* bad : {"09/12/2026", "2026-13-01", "", "<b>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call("whatsapp_sent", R"({"date":")" + std::string(bad) + "\"}"),
              R"({"err":{"kind":"failed","message":"Pick a date."}})");
  }
}

// The command writes the openings as it reads them; that must give the list sent_messages keeps, each
// written member by member as any record is.
TEST_F(WhatsAppCommands, SentWritesTheListItReadsAsAnyRecordIsWritten) {
  // The quote, non-ASCII bytes, tab and backslash make the writer escape the "by" name. The
  // 300-character name checks that long names come through whole.
  const std::int64_t odd_name = add_office_staff("Bi\"nu \xe0\xb4\xae\t\\", "4826");
  const std::int64_t long_name = add_office_staff(std::string(300, 'n'), "4827");
  struct Opening {
    const char* at;
    const char* action;
    std::optional<std::int64_t> staff;
    std::optional<std::string> detail;
  };
  // The rows cover a system actor, unknown actor 99 with a null detail, escapes and int64 max in a
  // detail, and rows after the day. They also include a non-JSON detail, which still lists because
  // fee rows do not need a readable detail.
  const Opening openings[] = {
      {"2026-12-09T08:00:00", "whatsapp.fee", 1, R"({"batchId":null,"date":null,"lang":"en"})"},
      {"2026-12-09T08:00:00", "whatsapp.absent", odd_name,
       R"({"batchId":-3,"date":"2026-12-09","lang":"en"})"},
      {"2026-12-09T08:00:00", "whatsapp.fee", odd_name,
       R"({"batchId":9223372036854775807,"date":"a\"b\u0001\u00e9","lang":"en"})"},
      {"2026-12-09T09:00:00", "whatsapp.absent", std::nullopt, R"({"batchId":2,"date":"2026\u002d12-09"})"},
      {"2026-12-01T10:00:00", "whatsapp.fee", 99, std::nullopt},
      {"2026-12-02T10:00:00", "whatsapp.fee", long_name, R"({"batchId":null,"date":null,"lang":"en"})"},
      {"2026-12-10T07:00:00", "whatsapp.absent", 1, R"({"batchId":2,"date":"2026-12-09","lang":"ml"})"},
      {"2026-12-11T07:00:00", "whatsapp.fee", 1, "not JSON"},
  };
  for (const Opening& o : openings)
    ASSERT_TRUE(
        db().run("INSERT INTO audit_log (at, actor_kind, actor_id, action, entity, entity_id, detail) "
                 "VALUES (?1, ?2, ?3, ?4, 'student', 1, ?5)",
                 o.at, o.staff ? "staff" : "system", o.staff, o.action, o.detail));
  const auto sent =
      sent_messages(db(), Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{9}});
  ASSERT_TRUE(sent);
  // All eight rows belong to 9 Dec. The fees fall in the window, and the absence opened on the
  // 10th is dated the 9th.
  ASSERT_EQ(sent->size(), std::size(openings));
  // The expected text is built with the same JsonWriter and the same member order, so the
  // command's reply must match byte for byte, escaping included.
  JsonWriter out;
  out.begin_array();
  for (const SentMessage& m : *sent)
    out.begin_object()
        .field("kind", m.kind)
        .field("studentId", m.student_id)
        .field("batchId", m.batch_id)
        .field("date", m.date)
        .field("at", m.at)
        .field("by", m.by)
        .end_object();
  out.end_array();
  EXPECT_EQ(call("whatsapp_sent", R"({"date":"2026-12-09"})"), R"({"ok":)" + out.take() + "}");
}

// An office user is refused and the stored country code stays 91. The owner's save strips the plus
// from the code and trims the body, and its reply equals a later whatsapp_setup. An unknown kind
// or language comes back as a problem keyed "kind.lang".
TEST_F(WhatsAppCommands, OnlyTheOwnerSavesAndErrorsNameTheirField) {
  const std::string setup =
      R"({"setup":{"defaultLang":"en","countryCode":"+44","templates":[{"kind":"fee","lang":"en","body":" Pay {amount} "}]}})";
  const std::int64_t clerk = add_office_staff("Binu", "4826");
  set_user(*state_, OfficeUser{clerk, "Binu", AccessRole::Office});
  EXPECT_EQ(call("whatsapp_save", setup),
            R"({"err":{"kind":"failed","message":"Only the owner can change the WhatsApp messages."}})");
  // The refused save changed nothing: the code is still the default 91, not 44.
  EXPECT_NE(call("whatsapp_setup").find(R"("countryCode":"91")"), std::string::npos);

  set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner});
  const std::string saved = call("whatsapp_save", setup);
  EXPECT_EQ(saved.substr(0, 50), R"({"ok":{"defaultLang":"en","countryCode":"44","temp)");
  EXPECT_NE(saved.find(R"({"kind":"fee","lang":"en","body":"Pay {amount}"})"), std::string::npos);
  EXPECT_EQ(saved, call("whatsapp_setup"));
  EXPECT_EQ(*db().one_text(
                "SELECT actor_kind || ' ' || actor_id FROM audit_log WHERE action = 'whatsapp.templates'"),
            "staff 1");
  EXPECT_EQ(
      call(
          "whatsapp_save",
          R"({"setup":{"defaultLang":"en","countryCode":"1","templates":[{"kind":"Fee","lang":"xx","body":"x"}]}})"),
      R"({"err":{"kind":"invalid","problems":[["Fee.xx","Unknown message."]]}})");
  // Every member of the setup must be there.
  EXPECT_EQ(
      call("whatsapp_save",
           R"({"setup":{"defaultLang":"en","countryCode":"1","templates":[{"kind":"fee","lang":"en"}]}})"),
      R"({"refused":"invalid args `setup` for command `whatsapp_save`: missing field `body`"})");
}

}  // namespace
}  // namespace quorva
