// The messages opened, read back from the audit rows of their openings.
#include "messages/sent_messages.hpp"

#include <gtest/gtest.h>

#include "attendance/attendance_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::day;

// Each test gets its own database in a fresh temporary directory; staff row 1 is the only named
// actor, so every listed "by" is either Asha or null.
class SentMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Actor 1 must exist as a staff row for its rows to list "Asha"; an actor id with no staff
    // row, such as 99 below, lists a null name instead.
    ASSERT_TRUE(db_->run("INSERT INTO staff (id, name, access_role) VALUES (1, 'Asha', 'owner')"));
  }
  // A row as the opening of a message writes it, with the time and actor given.
  void opened(const std::string& at, const std::string& action, std::int64_t student,
              std::optional<std::string> detail, std::string entity = "student",
              std::optional<std::int64_t> staff = 1) {
    // The actor kind follows the staff argument: "staff" with that id, or "system" with a null
    // actor_id when staff is empty. The entity defaults to "student" so that a test can pass
    // "teacher" to write a row the listing skips.
    ASSERT_TRUE(
        db_->run("INSERT INTO audit_log (at, actor_kind, actor_id, action, entity, entity_id, detail) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 at, staff ? "staff" : "system", staff, action, entity, student, detail));
  }
  // Flattens each SentMessage into "kind student batch date at by", with "null" for empty members,
  // so each test compares the whole listing, order included, in one expectation.
  std::vector<std::string> listed(Date d) {
    auto sent = sent_messages(*db_, d);
    EXPECT_TRUE(sent) << sent.error().text();
    std::vector<std::string> lines;
    // A failed read has already been reported by the EXPECT above; value_or then gives an empty
    // list, so the comparison below fails as well instead of the test throwing.
    for (const SentMessage& m : sent.value_or(std::vector<SentMessage>{}))
      lines.push_back(m.kind + " " + std::to_string(m.student_id) + " " +
                      (m.batch_id ? std::to_string(*m.batch_id) : "null") + " " + m.date.value_or("null") +
                      " " + m.at + " " + m.by.value_or("null"));
    return lines;
  }

  // Must stay declared before db_, whose initializer opens a file inside this directory; members
  // are built in declaration order and destroyed in reverse.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_ = test::open_test_db(dir_ / "quorva.db");
};

// For 9 Dec the fee window starts thirty days earlier, at 2026-11-09T00:00:00. Fee rows after the
// day, such as 20 Dec, still list. Absences list only when their detail's date is the day.
// Everything is ordered by the time of opening.
TEST_F(SentMessages, ListsTheDaysAbsencesAndThirtyDaysOfFeeReminders) {
  const std::string fee = R"({"batchId":null,"date":null,"lang":"en"})";
  // One second before the window opens, so it is left out.
  opened("2026-11-08T23:59:59", "whatsapp.fee", 1, fee);
  opened("2026-11-09T00:00:00", "whatsapp.fee", 1, fee);
  opened("2026-12-01T10:00:00", "whatsapp.fee", 2, fee);
  opened("2026-12-05T10:00:00", "whatsapp.fee", 2, fee);
  // Actor 99 has no staff row, so the row is listed with a null "by".
  opened("2026-12-09T08:00:00", "whatsapp.fee", 2, fee, "student", 99);
  // A system row with no actor is listed, and its "by" is null.
  opened("2026-12-20T08:00:00", "whatsapp.fee", 3, fee, "student", std::nullopt);
  // The entity is not a student, so this row is never listed.
  opened("2026-12-09T09:00:00", "whatsapp.fee", 4, fee, "teacher");
  // An absence with a null date belongs to no day and is not listed.
  opened("2026-12-09T10:00:00", "whatsapp.absent", 5, R"({"batchId":7,"date":null,"lang":"ml"})");
  opened("2026-12-10T09:00:00", "whatsapp.absent", 6, R"({"batchId":7,"date":"2026-12-09","lang":"ml"})");
  // The escaped hyphen is decoded before the comparison, so this date equals 2026-12-09 and the
  // row is listed.
  opened("2026-12-09T11:00:00", "whatsapp.absent", 7,
         R"({"batchId":8,"date":"2026\u002d12-09","lang":"hi"})");
  // Only the "date" member counts: the matching text under "lang" does not put this row on the
  // 9th.
  opened("2026-12-09T12:00:00", "whatsapp.absent", 8,
         R"({"batchId":7,"date":"2026-12-08","lang":"2026-12-09"})");
  // The member order does not matter for the date. A batchId given as a string reads as a null
  // batch.
  opened("2026-12-09T13:00:00", "whatsapp.absent", 9, R"({"date":"2026-12-09","batchId":"7"})");
  EXPECT_EQ(listed(day(2026, 12, 9)), (std::vector<std::string>{
                                          "fee 1 null null 2026-11-09T00:00:00 Asha",
                                          "fee 2 null null 2026-12-01T10:00:00 Asha",
                                          "fee 2 null null 2026-12-05T10:00:00 Asha",
                                          "fee 2 null null 2026-12-09T08:00:00 null",
                                          "absent 7 8 2026-12-09 2026-12-09T11:00:00 Asha",
                                          "absent 9 null 2026-12-09 2026-12-09T13:00:00 Asha",
                                          "absent 6 7 2026-12-09 2026-12-10T09:00:00 Asha",
                                          "fee 3 null null 2026-12-20T08:00:00 null",
                                      }));
  // The absence opened on the 10th belongs to the 9th only.
  EXPECT_EQ(listed(day(2026, 12, 10)), (std::vector<std::string>{
                                           "fee 2 null null 2026-12-01T10:00:00 Asha",
                                           "fee 2 null null 2026-12-05T10:00:00 Asha",
                                           "fee 2 null null 2026-12-09T08:00:00 null",
                                           "fee 3 null null 2026-12-20T08:00:00 null",
                                       }));
}

// Fee rows list whatever their detail holds. batchId and date are filled only when the member has
// the right JSON type and the integer fits in int64. For example, 1.5 and 18446744073709551615
// give a null batch, while -9223372036854775808 is kept.
TEST_F(SentMessages, DetailsOfAnotherShapeGiveNullMembers) {
  opened("2026-12-09T08:00:00", "whatsapp.fee", 1, std::nullopt);
  opened("2026-12-09T08:00:01", "whatsapp.fee", 2, "not JSON {");
  opened("2026-12-09T08:00:02", "whatsapp.fee", 3, R"(["2026-12-09"])");
  opened("2026-12-09T08:00:03", "whatsapp.fee", 4, R"({"batchId":1.5,"date":20261209})");
  opened("2026-12-09T08:00:04", "whatsapp.fee", 5, R"({"batchId":18446744073709551615,"date":"x"})");
  opened("2026-12-09T08:00:05", "whatsapp.fee", 6, R"({"batchId":-9223372036854775808,"date":null})");
  // The object is never closed, so no date can be read and the absence is not listed.
  opened("2026-12-09T08:00:06", "whatsapp.absent", 7, R"({"batchId":1,"date":"2026-12-09")");
  EXPECT_EQ(listed(day(2026, 12, 9)), (std::vector<std::string>{
                                          "fee 1 null null 2026-12-09T08:00:00 Asha",
                                          "fee 2 null null 2026-12-09T08:00:01 Asha",
                                          "fee 3 null null 2026-12-09T08:00:02 Asha",
                                          "fee 4 null null 2026-12-09T08:00:03 Asha",
                                          "fee 5 null x 2026-12-09T08:00:04 Asha",
                                          "fee 6 -9223372036854775808 null 2026-12-09T08:00:05 Asha",
                                      }));
}

// Details that are not exactly as an opening writes them are still read for their date.
TEST_F(SentMessages, AbsenceDetailsOfAnyShapeAreFoundByTheirDate) {
  // The entries are, in order: spaced-out JSON; a duplicated date where the later value wins; a
  // date nested inside batchId, which does not count; a non-ASCII lang; and no lang at all. Only
  // the third is left out of the listing.
  const std::string details[] = {
      R"({"batchId": 7, "date": "2026-12-09", "lang": "en"})",
      R"({"batchId":7,"date":"2026-12-08","lang":"en","date":"2026-12-09"})",
      R"({"batchId":{"date":"2026-12-09"},"date":"2026-12-08","lang":"en"})",
      "{\"batchId\":7,\"date\":\"2026-12-09\",\"lang\":\"\xe0\xb4\xae\"}",
      R"({"batchId":7,"date":"2026-12-09"})",
  };
  // Student ids run 1 to 5 and the seconds run 0 to 4, so the listing order matches the array
  // order, and any missing id shows which detail failed to match.
  for (std::size_t i = 0; i < std::size(details); ++i)
    opened("2026-12-09T10:00:0" + std::to_string(i), "whatsapp.absent", static_cast<std::int64_t>(i + 1),
           details[i]);
  // A null detail carries no date, so this absence is not listed.
  opened("2026-12-09T11:00:00", "whatsapp.absent", 20, std::nullopt);
  // The detail matches, but the entity is a teacher, so the row is still skipped.
  opened("2026-12-09T11:00:01", "whatsapp.absent", 21, R"({"batchId":7,"date":"2026-12-09","lang":"en"})",
         "teacher");
  EXPECT_EQ(listed(day(2026, 12, 9)), (std::vector<std::string>{
                                          "absent 1 7 2026-12-09 2026-12-09T10:00:00 Asha",
                                          "absent 2 7 2026-12-09 2026-12-09T10:00:01 Asha",
                                          "absent 4 7 2026-12-09 2026-12-09T10:00:03 Asha",
                                          "absent 5 7 2026-12-09 2026-12-09T10:00:04 Asha",
                                      }));
}

// Details read without the JSON parser give what the parser would.
TEST_F(SentMessages, WrittenDetailsReadAsTheJsonParserReadsThem) {
  // Each entry differs from a clean detail in one way: a negative number, int64 bounds, a leading
  // zero, an exponent, a unicode escape, trailing text, a raw tab, an invalid UTF-8 byte, a null
  // lang, or trailing space. The expected listing shows which of these void the whole detail and
  // which void only batchId.
  const std::string details[] = {
      R"({"batchId":-12,"date":"2026-12-09","lang":"en"})",
      R"({"batchId":999999999999999999,"date":null,"lang":"en"})",
      R"({"batchId":9223372036854775807,"date":null,"lang":"en"})",
      R"({"batchId":9223372036854775808,"date":"x","lang":"en"})",
      R"({"batchId":007,"date":"x","lang":"en"})",
      R"({"batchId":1e2,"date":"x","lang":"en"})",
      R"({"batchId":1,"date":"a\u0062","lang":"en"})",
      R"({"batchId":1,"date":"x","lang":"en"}x)",
      "{\"batchId\":1,\"date\":\"a\tb\",\"lang\":\"en\"}",
      "{\"batchId\":1,\"date\":\"x\",\"lang\":\"\xff\"}",
      R"({"batchId":1,"date":"x","lang":null})",
      R"({"batchId":1,"date":"x","lang":"en" })",
  };
  // The seconds are zero-padded to two digits so that the "at" strings sort in array order through
  // index 11.
  for (std::size_t i = 0; i < std::size(details); ++i)
    opened("2026-12-09T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i), "whatsapp.fee",
           static_cast<std::int64_t>(i + 1), details[i]);
  EXPECT_EQ(listed(day(2026, 12, 9)), (std::vector<std::string>{
                                          "fee 1 -12 2026-12-09 2026-12-09T10:00:00 Asha",
                                          "fee 2 999999999999999999 null 2026-12-09T10:00:01 Asha",
                                          "fee 3 9223372036854775807 null 2026-12-09T10:00:02 Asha",
                                          "fee 4 null x 2026-12-09T10:00:03 Asha",
                                          "fee 5 null null 2026-12-09T10:00:04 Asha",
                                          "fee 6 null x 2026-12-09T10:00:05 Asha",
                                          "fee 7 1 ab 2026-12-09T10:00:06 Asha",
                                          "fee 8 null null 2026-12-09T10:00:07 Asha",
                                          "fee 9 null null 2026-12-09T10:00:08 Asha",
                                          "fee 10 null null 2026-12-09T10:00:09 Asha",
                                          "fee 11 1 x 2026-12-09T10:00:10 Asha",
                                          "fee 12 1 x 2026-12-09T10:00:11 Asha",
                                      }));
}

// All four rows share one timestamp. They come back interleaved across both kinds in the order
// they were written, not grouped by kind or sorted by student.
TEST_F(SentMessages, SameMomentKeepsTheOrderOfWriting) {
  const std::string fee = R"({"batchId":null,"date":null,"lang":"en"})";
  const std::string absent = R"({"batchId":7,"date":"2026-12-09","lang":"en"})";
  opened("2026-12-09T08:00:00", "whatsapp.fee", 2, fee);
  opened("2026-12-09T08:00:00", "whatsapp.absent", 5, absent);
  opened("2026-12-09T08:00:00", "whatsapp.fee", 1, fee);
  opened("2026-12-09T08:00:00", "whatsapp.absent", 4, absent);
  EXPECT_EQ(
      listed(day(2026, 12, 9)),
      (std::vector<std::string>{
          "fee 2 null null 2026-12-09T08:00:00 Asha", "absent 5 7 2026-12-09 2026-12-09T08:00:00 Asha",
          "fee 1 null null 2026-12-09T08:00:00 Asha", "absent 4 7 2026-12-09 2026-12-09T08:00:00 Asha"}));
}

}  // namespace
}  // namespace quorva
