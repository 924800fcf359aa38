// commands: the office command layer: finding a command, decoding its arguments, writing its answer.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorva {
class AppHandle;
class Window;

// One command call as the shell delivers it: the name, the JSON object of arguments, and the context
// the page never sends.
struct CommandCall {
  std::string_view name;
  std::string_view payload;  // JSON text; should be an object
  AppHandle* app;
  Window* window;  // the window whose page sent the call; may be null outside the window
};

// How the page's call is answered.
struct CommandAnswer {
  enum class Kind {
    Ok,       // resolved: json is the result (a record, a list, a text or null)
    Err,      // rejected with an AppError: json is its JSON object
    Refused,  // rejected before the body ran: json is a JSON string of the plain refusal text
  };
  Kind kind;
  std::string json;
};

// Finds the command by its exact name and runs it; nothing when no command has that name.
std::optional<CommandAnswer> command_dispatcher(const CommandCall& call);
// The shell's whole answer to a call, with "Command {name} not found" for an unknown name.
CommandAnswer answer_call(const CommandCall& call);
// The answer as one JSON object: {"ok":...}, {"err":...} or {"refused":"..."}; what both the window's
// message bridge and the test bridge send to the page.
std::string answer_envelope(const CommandAnswer& answer);

}  // namespace quorva
