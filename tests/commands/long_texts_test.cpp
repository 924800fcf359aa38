// Long texts in the arguments (a whole file as a data URL) are read without the JSON reader going
// through them character by character; what the commands receive must be exactly what that reader gives.
#include <gtest/gtest.h>

#include "commands/args.hpp"

namespace quorva::args {
namespace {

std::string long_text(char fill, std::size_t size = 100 * 1024) {
  return "data:application/octet-stream;base64," + std::string(size, fill);
}

// What the reader makes of a payload, read the slow way.
std::string read_slowly(const std::string& text) {
  return Json::parse(text).dump();
}

TEST(LongTexts, ReadExactlyAsTheReaderWouldReadThem) {
  const std::string a = long_text('A');
  const std::string b = long_text('b', 70 * 1024);
  std::string escapes;
  for (int i = 0; i < 40000; ++i)
    escapes += "\\n";
  const std::string cases[] = {
      R"({"data":")" + a + R"(","password":"x"})",
      R"({ "data" : ")" + a + R"(" , "more":[")" + b + R"(",{"inner":")" + a + R"("}]})",
      // Not lifted: a key, a text with an escape, a text beyond ASCII.
      R"({")" + a + R"(":1})",
      R"({"data":")" + a + R"(\"\u0041"})",
      R"({"data":")" + a + R"(മ"})",
      // The caller's own stand-in text stays its own.
      R"({"data":")" + a + R"(","mine":"\u0000quorva-long-text:0"})",
      R"({"mine":"\u0000quorva-long-text:1","data":")" + a + R"("})",
      R"({"data":")" + a + R"(","data":")" + b + R"("})",
      // Many escapes, escaped quotes and backslashes before a long text.
      R"({"note":")" + escapes + R"(\"x\"\\","data":")" + a + R"(","end":"\\"})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60) + "…" + text.substr(text.size() - 60));
    const Payload payload = parse_payload(text);
    EXPECT_FALSE(payload.broken);
    EXPECT_EQ(payload.root.dump(), read_slowly(text));
  }
  EXPECT_EQ(duplicate_key(parse_payload(cases[7]).root), "data");
}

// Wherever it stands in a long text, one escape or one byte the reader refuses keeps the text from being
// lifted out.
TEST(LongTexts, StayForTheReaderWithAnEscapeOrAStrayByteAnywhere) {
  for (const std::size_t at : {0, 7, 8, 1023, 1024, 5000, 70000, 102399}) {
    SCOPED_TRACE(at);
    std::string escaped(100 * 1024, 'A');
    escaped.replace(at, 1, "\\u0042");
    const std::string text = R"({"data":")" + escaped + R"("})";
    EXPECT_EQ(parse_payload(text).root.dump(), read_slowly(text));
    for (const char stray : {'\x1f', '\xff'}) {
      std::string content(100 * 1024, 'A');
      content[at] = stray;
      const Payload payload = parse_payload(R"({"data":")" + content + R"("})");
      EXPECT_TRUE(payload.broken || payload.root.is_null()) << int(stray);
    }
  }
}

TEST(LongTexts, KeepTheirPlaceBesideABrokenMember) {
  const std::string a = long_text('A');
  const Payload before = parse_payload(R"({"data":")" + a + R"(","name":"\ud83d"})");
  ASSERT_TRUE(before.broken);
  EXPECT_EQ(before.broken->key, "name");
  EXPECT_EQ(before.root["data"], a);
  const Payload inside = parse_payload(R"({"name":"ok","data":")" + a + "\xff\"}");
  ASSERT_TRUE(inside.broken);
  EXPECT_EQ(inside.broken->key, "data");
  EXPECT_FALSE(inside.root.contains("data"));
  EXPECT_EQ(parse_payload("{\"data\":\"" + a).root, nullptr);
}

// A command's arguments keep a long top-level text where the payload holds it, so that a whole file is
// never copied on its way to the command; a text inside a record goes into the tree as usual.
TEST(LongTexts, StayInThePayloadForACommandsTopLevelArguments) {
  const std::string a = long_text('A');
  const std::string text = R"({"data":")" + a + R"(","record":{"photo":")" + a + R"("},"password":"x"})";
  const Payload payload = parse_arguments(text);
  ASSERT_EQ(payload.long_texts.size(), 1u);
  const std::string_view data = payload.long_texts.at("data");
  EXPECT_EQ(data, a);
  EXPECT_TRUE(data.data() > text.data() && data.data() < text.data() + text.size());
  EXPECT_EQ(payload.root["record"]["photo"], a);
  EXPECT_EQ(payload.root["password"], "x");
  EXPECT_TRUE(parse_payload(text).long_texts.empty());
}

}  // namespace
}  // namespace quorva::args
