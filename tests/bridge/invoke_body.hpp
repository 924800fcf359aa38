#pragma once
#include <optional>
#include <string>
#include <string_view>

// Reading the test bridge's POST /invoke body, {"cmd": NAME, "args": {...}}.
namespace quorva::bridge {

struct InvokeCall {
  std::string name;
  std::string payload;  // the arguments' own text, "{}" when absent
};

// The command's name, and its arguments passed on as the text they came in, as the window does:
// the core's reader then judges them (a lone surrogate, nesting of any depth). Nothing when the body
// is not an object with a string "cmd".
std::optional<InvokeCall> read_invoke(std::string_view body);

}  // namespace quorva::bridge
