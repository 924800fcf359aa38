// The test bridge's reading of a POST /invoke body.
#include <gtest/gtest.h>

#include <string>

#include "bridge/invoke_body.hpp"

namespace quorva::bridge {
namespace {

// Each case pairs a body with the expected command name and payload text, or with nullopt where
// read_invoke must refuse it.
TEST(UiBridge, PassesTheArgumentsOnAsSent) {
  // Arguments nested 100,000 arrays deep; the expected payload is the same text, so depth alone
  // must not make the reading fail.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::pair<std::string, std::string>> call;
  };
  // Payloads come back as the sent text: whitespace, escapes and lone surrogates stay, missing
  // args read as {}, and a repeated key keeps its last value.
  const Case cases[] = {
      {"no args is an empty object", R"({"cmd":"app_info"})", {{"app_info", "{}"}}},
      {"args kept to the byte",
       R"( { "args" : {"a": [1, "}\"]"]} , "cmd":"x" } )",
       {{"x", R"({"a": [1, "}\"]"]})"}}},
      {"nested 100,000 deep", R"({"cmd":"x","args":)" + deep + "}", {{"x", deep}}},
      {"a lone surrogate is the core's to judge",
       R"({"cmd":"x","args":{"name":"\ud83d"}})",
       {{"x", R"({"name":"\ud83d"})"}}},
      {"the last of a key given twice", R"({"cmd":"a","cmd":"b","args":1,"args":2})", {{"b", "2"}}},
      {"an escaped key", R"({"\u0063md":"x"})", {{"x", "{}"}}},
      {"no cmd", R"({"args":{}})", std::nullopt},
      {"cmd not a string", R"({"cmd":7})", std::nullopt},
      {"not an object", R"(["cmd","x"])", std::nullopt},
      {"unterminated args", R"({"cmd":"x","args":{"a":"})", std::nullopt},
      {"unterminated string", R"({"cmd":"x)", std::nullopt},
      {"text after the object", R"({"cmd":"x"} {})", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = read_invoke(c.body);
    // Asserted, not expected, so the dereferences below only run when both sides hold a value.
    ASSERT_EQ(call.has_value(), c.call.has_value());
    if (!call) continue;
    EXPECT_EQ(call->name, c.call->first);
    EXPECT_EQ(call->payload, c.call->second);
  }
}

}  // namespace
}  // namespace quorva::bridge
