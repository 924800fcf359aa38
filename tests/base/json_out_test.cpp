/*
 * Checks the JSON text writer. append_json_string escapes only the quote, the backslash and bytes
 * below 0x20, and leaves slash, 0x7f and multibyte UTF-8 as they are. An object built from every
 * ASCII byte and the smallest int64 parses back unchanged through nlohmann::json. Nested arrays
 * and objects get commas between their members and items, and an empty optional is written as
 * null.
 */
#include "base/json_out.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quorva {
namespace {

TEST(JsonOut, StringsAreEscapedOnlyWhereJsonRequires) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f ശ", "\"/ \x7f ശ\""},
      {"end\n", R"("end\n")"},
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that the function appends to the string rather than replacing it.
    std::string out = "x";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "x" + c.written) << c.written;
  }
}

TEST(JsonOut, EveryByteRoundTripsThroughAParser) {
  std::string all;
  for (int c = 1; c < 0x80; ++c)
    all += static_cast<char>(c);
  JsonWriter out;
  out.begin_object().field(all, all).field("n", std::numeric_limits<std::int64_t>::min()).end_object();
  const auto parsed = nlohmann::json::parse(out.text());
  EXPECT_EQ(parsed.at(all), all);
  EXPECT_EQ(parsed.at("n").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
}

TEST(JsonOut, MembersAndItemsAreSeparatedByCommas) {
  JsonWriter out;
  out.begin_array();
  out.begin_object().field("a", 1).field("b", std::optional<std::string>{}).end_object();
  out.value(std::numeric_limits<std::int64_t>::max()).value(true).begin_array().end_array();
  out.end_array();
  EXPECT_EQ(out.text(), R"([{"a":1,"b":null},9223372036854775807,true,[]])");
}

}  // namespace
}  // namespace quorva
