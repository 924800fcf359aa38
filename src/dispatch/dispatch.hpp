// dispatch: the table of every office command, and finding and running the one a call names.
#pragma once
#include <optional>
#include <string>

#include "commands/call.hpp"

namespace quorva {

// Finds the command by its exact name and runs it; nothing when no command has that name.
std::optional<CommandAnswer> command_dispatcher(const CommandCall& call);
// The shell's whole answer to a call, with "Command {name} not found" for an unknown name.
CommandAnswer answer_call(const CommandCall& call);
// The answer as one JSON object: {"ok":...}, {"err":...} or {"refused":"..."}; what both the window's
// message bridge and the test bridge send to the page.
std::string answer_envelope(const CommandAnswer& answer);

}  // namespace quorva
