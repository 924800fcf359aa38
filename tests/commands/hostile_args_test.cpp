// What the command layer does with arguments a page, a phone or anybody else may send: every payload
// gets an answer the page can read, and nothing ends the program.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/call.hpp"
#include "dispatch/table.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::repeat;

// Each command with every argument it reads and every member of its records, as text the decoders
// accept; the table below puts each hostile value in each of these places in turn. Ids name nobody
// and PINs are absent, so no PIN is hashed, checked or locked.
struct Base {
  // Must match a name in commands::command_table(), since the first test compares the two lists
  // after sorting them.
  std::string_view command;
  // JSON text that parses as an object, because with_value_at parses it as one and assigns into
  // its members.
  std::string payload;
};
// Every table command needs exactly one row here: a missing or extra name fails the name check
// before any payload is sent. A row of "{}" gives no places, so that command only gets the hostile
// payloads.
const Base kBases[] = {
    {"save_centre",
     R"({"profile":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3","logo":null}})"},
    {"app_info", "{}"},
    {"office_people", "{}"},
    {"office_sign_in", R"({"staffId":999,"pin":"2580"})"},
    {"office_sign_out", "{}"},
    {"owner_create", R"({"owner":{"name":"Asha","phone":"9847012345","pin":"2580","pinAgain":"2580"}})"},
    {"pin_unlock", R"({"kind":"staff","id":999})"},
    {"students_list", R"({"query":{"text":"a","class":"10","batchId":null,"includeInactive":false}})"},
    {"student_get", R"({"id":999})"},
    {"student_save",
     R"({"student":{"id":null,"name":"Anu","class":"10","address":null,"bloodGroup":null,"mobile":null,"parentName":"Ravi","parentPhone":"9847000001","admissionDate":"2026-06-01","discount":0,"msgLang":null,"batchIds":[]}})"},
    {"student_set_active", R"({"id":999,"active":true})"},
    {"teachers_list", "{}"},
    {"teacher_save",
     R"({"teacher":{"id":null,"name":"Meera","phone":"9847011111","email":null,"address":null,"emergencyContact":null,"photo":null,"joinedOn":null,"subjects":["Maths"],"payType":"per_class","payRate":500,"pin":null,"active":true}})"},
    {"staff_list", "{}"},
    {"staff_save",
     R"({"staff":{"id":null,"name":"Binu","jobTitle":null,"accessRole":"office","phone":"9847022222","email":null,"address":null,"emergencyContact":null,"photo":null,"joinedOn":null,"monthlySalary":12000,"pin":null,"active":true}})"},
    {"year_save", R"({"startsOn":"2026-06-01","endsOn":"2027-03-31"})"},
    {"new_year_plan", "{}"},
    {"new_year_start",
     R"({"input":{"startsOn":"2027-06-01","endsOn":"2028-03-31","moves":[{"from":"10","to":"11","students":0}]}})"},
    {"batches_page", "{}"},
    {"batch_save",
     R"({"batch":{"id":null,"code":"B-1","class":"10","subject":"Maths","label":null,"teacherId":999,"days":[1],"startTime":"16:00","endTime":"17:00","room":null,"capacity":null,"startDate":"2026-06-01","endDate":"2027-03-31","yearlyFee":1000,"planId":999}})"},
    {"batch_delete", R"({"id":999})"},
    {"plan_save",
     R"({"plan":{"id":null,"name":"Two terms","parts":[{"due":"2026-06-15","percent":50},{"due":"2026-10-15","percent":50}],"batches":0}})"},
    {"plan_delete", R"({"id":999})"},
    {"holidays_list", "{}"},
    {"holiday_save", R"({"original":null,"date":"2026-08-15","name":"Onam"})"},
    {"holiday_delete", R"({"date":"2026-08-15"})"},
    {"fee_setup", "{}"},
    {"backup_password", R"({"current":null,"password":"x","again":"x"})"},
    {"backup_now", "{}"},
    {"backup_page", "{}"},
    {"backup_folder", R"({"folder":null})"},
    {"backup_inspect", R"({"data":"data:,AAAA"})"},
    {"backup_restore", R"({"data":"data:,AAAA","password":"x"})"},
    {"fees_page", R"({"yearId":999})"},
    {"fee_detail", R"({"studentId":999,"yearId":999})"},
    {"payment_take",
     R"({"payment":{"studentId":999,"amount":1000,"mode":"upi","reference":"UPI-1","date":"2026-07-13"}})"},
    {"receipt_get", R"({"id":999})"},
    {"payment_cancel", R"({"id":999,"reason":"Entered twice"})"},
    {"attendance_day", R"({"date":"2026-07-13"})"},
    {"attendance_sheet", R"({"batchId":999,"date":"2026-07-13"})"},
    {"attendance_save",
     R"({"input":{"batchId":999,"date":"2026-07-13","teacherId":999,"absent":[999]},"approval":{"ownerId":999,"pin":"2580"}})"},
    {"attendance_month", R"({"batchId":999,"month":"2026-07"})"},
    {"student_attendance", R"({"id":999})"},
    {"salary_page", R"({"month":"2026-07"})"},
    {"leave_days", R"({"kind":"staff","id":999,"month":"2026-07"})"},
    {"leave_set", R"({"kind":"staff","id":999,"date":"2026-07-13","on":true})"},
    {"advance_add", R"({"advance":{"kind":"staff","id":999,"amount":500,"date":"2026-07-13","note":null}})"},
    {"advance_delete", R"({"id":999})"},
    {"salary_mark_paid", R"({"kind":"staff","id":999,"month":"2026-07"})"},
    {"salary_unmark_paid", R"({"kind":"staff","id":999,"month":"2026-07"})"},
    {"checkin_punch", R"({"kind":"staff","id":999,"pin":"2580"})"},
    {"checkin_people", "{}"},
    {"checkin_month", R"({"month":"2026-07"})"},
    {"import_template", R"({"kind":"teachers"})"},
    {"import_preview",
     R"({"kind":"students","fileName":"a.csv","data":"data:text/csv;base64,TmFtZQo=","cutoff":null})"},
    {"import_run",
     R"({"kind":"balances","fileName":"a.csv","data":"data:text/csv;base64,TmFtZQo=","cutoff":"2026-06-01"})"},
    {"devices_list", "{}"},
    {"device_decide", R"({"id":999,"approve":true})"},
    {"phone_setup", "{}"},
    {"network_accept_ip", "{}"},
    {"network_open", R"({"url":"http://192.168.1.1/"})"},
    {"whatsapp_setup", "{}"},
    {"whatsapp_save",
     R"({"setup":{"defaultLang":"ml","countryCode":"91","templates":[{"kind":"fee","lang":"en","body":"Pay {amount}"}]}})"},
    {"whatsapp_open",
     R"({"input":{"kind":"absent","studentId":999,"batchId":999,"date":"2026-07-13","lang":"en"}})"},
    {"whatsapp_sent", R"({"date":"2026-07-13"})"},
    {"dashboard", "{}"},
};

// One of each JSON type, numbers at and past the edges of 64 bits, texts that broke the reader or the
// refusal texts before, objects whose member names collide with what a decoder might keep, and
// nesting far deeper than any argument's.
std::vector<std::string> hostile_values() {
  return {"null",
          "true",
          "0",
          "-1",
          "9223372036854775808",
          "-9223372036854775809",
          "5.5",
          "1e400",
          R"("")",
          R"("x")",
          R"("\u0000")",
          R"("\ud83d")",
          "\"" + repeat("മ", 40) + "\"",
          "[]",
          "[" + repeat("0,", 15) + "0]",
          "{}",
          R"({"teacher":null})",
          R"({"\u0000duplicate":5,"a":1,"a":2})",
          repeat("[", 100000) + repeat("]", 100000),
          repeat("[", 100000)};
}

// Payloads that are not what any command reads: not JSON, not an object, nested deep at the top.
std::vector<std::string> hostile_payloads() {
  // The empty string, truncated objects and the lone 0xff byte fail to parse at all. "null",
  // "\"x\"" and "[1,2]" parse but are not objects. The last three nest 100000 levels at the top,
  // one of them as objects.
  return {"",
          "null",
          "\"x\"",
          "[1,2]",
          "{",
          R"({"id":)",
          "\xff",
          R"({"\ud83d":1})",
          R"({"\u0000duplicate":5,"a":1,"a":2})",
          repeat("[", 100000),
          repeat("[", 100000) + repeat("]", 100000),
          repeat("{\"a\":", 100000) + "1" + repeat("}", 100000)};
}

using Ordered = nlohmann::ordered_json;

// Where a value can go in a base payload: each member of each object, down into the parts of a plan.
void collect_places(const Ordered& value, const Ordered::json_pointer& at,
                    std::vector<Ordered::json_pointer>& places) {
  // Each member's place is recorded before its own members, so a plan_save base gives /plan,
  // /plan/id, /plan/name, /plan/parts and so on.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      places.push_back(at / key);
      collect_places(member, at / key, places);
    }
  } else if (value.is_array() && !value.empty() && value[0].is_object()) {
    // Only the first element of an array of objects is walked, and only its members become places,
    // such as /plan/parts/0/due, never /plan/parts/0 itself. Arrays of plain values such as days
    // or subjects add no places.
    collect_places(value[0], at / 0, places);
  }
}

// The base with the text at one place: once, twice under the same key, and as a member of that
// object that no decoder knows, under the name a decoder once kept its notes in.
std::vector<std::string> with_value_at(const Ordered& base, const Ordered::json_pointer& place,
                                       const std::string& value) {
  // The control bytes keep the marker from occurring in any base text. hole_text is its
  // JSON-quoted dump, the exact text that fill looks for.
  const std::string hole = "\x01hole\x01";
  const std::string hole_text = Ordered(hole).dump();
  // Splicing the raw text in after dumping lets values that are not valid JSON, like the unclosed
  // brackets, sit in an otherwise well-formed payload.
  auto fill = [&](const Ordered& shaped, const std::string& text) {
    std::string out = shaped.dump();
    out.replace(out.find(hole_text), hole_text.size(), text);
    return out;
  };
  // ordered_json keeps the base's member order, so the member added for odd is dumped last.
  Ordered once = base;
  once[place] = hole;
  Ordered odd = base;
  // The length 10 is needed because a C string would end at the leading NUL byte. For a top-level
  // place such as /id, the parent pointer is the root, so the member goes into the payload object
  // itself.
  odd[place.parent_pointer()][std::string("\0duplicate", 10)] = hole;
  // The quoted key text, e.g. "id", lets the second payload repeat the member directly after the
  // hole. For student_get and the value 0 this gives {"id":0,"id":0}.
  const std::string key = Ordered(place.back()).dump();
  // Three payloads for each place and value, so student_get's single place times 20 values adds 60
  // payloads to the 12 hostile ones.
  return {fill(once, value), fill(once, value + "," + key + ":" + value), fill(odd, value)};
}

class HostileArgs : public test::CommandFixture {
 protected:
  // The base fixture's setup runs first, then a centre and an owner are added, so commands that
  // need them reach their bodies.
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
  }
};

// The answer is one JSON object the page can parse (so valid UTF-8 too) with one of the three keys,
// and no refusal comes from an exception: decoding itself must never throw.
void expect_readable_answer(std::string_view command, const std::string& answer) {
  // Parsing with exceptions off yields a discarded value on any parse failure, including bytes
  // that are not UTF-8. That value is not an object, so the assertion below catches it.
  const auto envelope = nlohmann::json::parse(answer, nullptr, false);
  // Exactly one key is required. The answer is cut to 300 characters so a huge echoed payload does
  // not flood the failure message.
  ASSERT_TRUE(envelope.is_object() && envelope.size() == 1) << answer.substr(0, 300);
  const std::string kind = envelope.begin().key();
  EXPECT_TRUE(kind == "ok" || kind == "err" || kind == "refused") << kind;
  // run_command words an exception's refusal as "command `name` failed: …", as
  // ALibraryExceptionBecomesARefusal shows, so that prefix here means decoding threw.
  if (kind == "refused") {
    const std::string text = envelope.begin()->get<std::string>();
    EXPECT_FALSE(text.starts_with(fmt::format("command `{}` failed", command))) << text;
  }
}

TEST_F(HostileArgs, EveryCommandAnswersEveryPayload) {
  // Compares sorted name lists, so both a command without a base and a base whose command is no
  // longer in the table stop the test.
  std::vector<std::string> covered;
  for (const Base& base : kBases)
    covered.emplace_back(base.command);
  std::vector<std::string> table;
  for (const auto& row : commands::command_table())
    table.emplace_back(row.name);
  std::ranges::sort(covered);
  std::ranges::sort(table);
  ASSERT_EQ(covered, table) << "a command joined the table without a base here";

  // Signed in as user id 1 with the Owner role, so access checks do not refuse before arguments
  // are decoded.
  const OfficeUser owner{1, "Asha", AccessRole::Owner};
  const std::vector<std::string> values = hostile_values();
  for (const Base& base : kBases) {
    // Each base gets a fresh copy of the payloads, extended with its own placed values.
    std::vector<std::string> payloads = hostile_payloads();
    const Ordered parsed = Ordered::parse(base.payload);
    std::vector<Ordered::json_pointer> places;
    collect_places(parsed, Ordered::json_pointer(), places);
    // with_value_at returns temporaries, so moving them into payloads avoids copying large texts
    // such as the 100000-deep arrays.
    for (const auto& place : places)
      for (const std::string& value : values)
        std::ranges::move(with_value_at(parsed, place, value), std::back_inserter(payloads));
    for (const std::string& payload : payloads) {
      SCOPED_TRACE(std::string(base.command) + " " + payload.substr(0, 160));
      set_user(*state_, owner);  // office_sign_out signs out; the bodies are meant to run
      expect_readable_answer(base.command, call(base.command, payload));
      // After a failed ASSERT, the loop stops rather than repeating the same failure for thousands
      // of remaining payloads.
      if (HasFatalFailure()) return;
    }
  }
}

// The refusal names the first member, in the order sent, that cannot be read. A member name is
// shown escaped as it was sent, and bytes that are not UTF-8 appear as U+FFFD.
TEST_F(HostileArgs, AnUnreadableMemberNamesItsArgument) {
  struct Case {
    const char* name;
    const char* command;
    std::string payload;
    std::string refusal;
  };
  // Shared by every case whose broken text is a surrogate without its partner.
  const std::string surrogate = "the text holds a lone surrogate (a broken emoji or special character)";
  const std::string student_key = "invalid args `student` for command `student_save`: ";
  // Depth counts the top object. "student":[ plus 98 more brackets makes 99 arrays, 100 levels in
  // all, which is read and then refused for its type. 100 brackets after "student" make 101
  // levels, which is refused for depth.
  const Case cases[] = {
      {"lone high surrogate in a record", "student_save", R"({"student":{"name":"Anu \ud83d"}})",
       student_key + surrogate},
      {"lone low surrogate deep in a record", "teacher_save", R"({"teacher":{"subjects":["a","\ude00"]}})",
       "invalid args `teacher` for command `teacher_save`: " + surrogate},
      {"in a member name of a record", "student_save", R"({"student":{"\ud83d":1}})",
       student_key + surrogate},
      {"bytes that are not UTF-8", "student_save", "{\"student\":{\"name\":\"\xff\"}}",
       student_key + "the text is not valid UTF-8"},
      {"an argument read before the broken one keeps its own refusal", "office_sign_in",
       R"({"staffId":"7","pin":"\ud83d"})",
       R"(invalid args `staffId` for command `office_sign_in`: invalid type: string "7", expected i64)"},
      {"an argument sent after the broken one can't be read", "office_sign_in",
       R"({"pin":"\ud83d","staffId":7})", "invalid args `pin` for command `office_sign_in`: " + surrogate},
      {"a broken member that no argument claims", "office_sign_in", R"({"staffId":7,"note":"\ud83d"})",
       "invalid args `note` for command `office_sign_in`: " + surrogate},
      {"a broken member name at the top, as it was sent", "office_sign_in", R"({"\ud83d":1})",
       "invalid args `\\ud83d` for command `office_sign_in`: " + surrogate},
      {"a broken member name after an argument", "office_sign_in", R"({"staffId":7, "x\ud83dy\"z" :1})",
       "invalid args `x\\ud83dy\\\"z` for command `office_sign_in`: " + surrogate},
      {"a member name of bytes that are not UTF-8", "office_sign_in", "{\"a\xff\":1}",
       "invalid args `a\uFFFD` for command `office_sign_in`: the text is not valid UTF-8"},
      {"nested deeper than any argument", "student_save", R"({"student":)" + repeat("[", 100) + "}",
       student_key + "the value is nested more than 100 levels deep"},
      {"nested as deep as allowed", "student_save",
       R"({"student":[)" + repeat("[", 98) + repeat("]", 99) + "}",
       student_key + "invalid type: a sequence, expected i64"},
      {"text that is not JSON at all", "office_sign_in", R"({"staffId":7,)",
       "invalid args `staffId` for command `office_sign_in`: command office_sign_in missing required key "
       "staffId"},
  };
  // Each answer must equal, byte for byte, the dump of a one-key "refused" object. SCOPED_TRACE
  // names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.payload), nlohmann::json({{"refused", c.refusal}}).dump());
  }
  // A whole pair is an emoji like any other.
  EXPECT_EQ(call("students_list", R"({"query":{"text":"\ud83d\ude00"}})"), R"({"ok":[]})");
}

TEST_F(HostileArgs, ARepeatedKeyIsNotedBesideTheMembers) {
  const auto payload =
      args::parse_payload(R"({"a":{"\u0000duplicate":7,"b":1,"b":2},"c":{"d":[{"e":1,"e":1}]}})");
  // A repeated key does not mark the payload broken; it is only noted for the decoders to find.
  ASSERT_FALSE(payload.broken);
  const args::Json& a = payload.root["a"];
  EXPECT_EQ(args::duplicate_key(a), "b");
  EXPECT_EQ(a.size(), 2u);  // no member was added to hold the note
  EXPECT_EQ(args::duplicate_key(payload.root), std::nullopt);
  EXPECT_EQ(args::duplicate_key(payload.root["c"]["d"][0]), "e");
  // Copies keep the note.
  const args::Json copy = a;
  EXPECT_EQ(args::duplicate_key(copy), "b");
}

TEST_F(HostileArgs, ALibraryExceptionBecomesARefusal) {
  // The handler throws type_error 302 because it asks for the number 5 as a string.
  const commands::CommandRow throws{
      "app_info", [](commands::Call&) -> commands::CallResult { return args::Json(5).get<std::string>(); }};
  // run_command catches the exception and returns a Refused answer whose json field is the
  // JSON-encoded message text.
  const CommandAnswer answer = commands::run_command(throws, {"app_info", "{}", &app_, &window_}, state_);
  EXPECT_EQ(answer.kind, CommandAnswer::Kind::Refused);
  // The message is "command `name` failed: " followed by the library's own exception text.
  EXPECT_EQ(nlohmann::json::parse(answer.json),
            "command `app_info` failed: [json.exception.type_error.302] type must be string, but is number");
}

TEST(Args, ShortenedValuesAreCutBetweenCharacters) {
  struct Case {
    const char* name;
    std::string value;
    std::string reason;
  };
  // Case 1 holds 38 a's, then മ, 41 bytes, so it is cut after the a's and … replaces the closing
  // quote rather than splitting the character. Case 2 fits whole. In case 3, 20 മ are 60 bytes,
  // cut to 13 (39 bytes), since 14 would be 42.
  const Case cases[] = {
      {"39 ASCII bytes and one of three", '"' + repeat("a", 38) + "മ\"",
       "invalid type: string \"" + repeat("a", 38) + "…, expected i64"},
      {"forty bytes whole", '"' + repeat("a", 38) + '"',
       "invalid type: string \"" + repeat("a", 38) + "\", expected i64"},
      {"Malayalam", '"' + repeat("മ", 20) + '"',
       "invalid type: string \"" + repeat("മ", 13) + "…, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // integer(...) fails on a string, and the expected text quotes the value, shortened as above.
    EXPECT_EQ(args::integer(args::parse_payload(c.value).root).error(), c.reason);
  }
  // A value built in the program rather than read may hold bytes that are not UTF-8.
  EXPECT_EQ(args::integer(args::Json("a\xff")).error(), "invalid type: string \"a\uFFFD\", expected i64");
}

}  // namespace
}  // namespace quorva
