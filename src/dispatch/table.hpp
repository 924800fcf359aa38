#pragma once
#include <span>

#include "commands/call.hpp"

namespace quorva::commands {

// Every office command the interface may call, by exact name.
std::span<const CommandRow> command_table();

}  // namespace quorva::commands
