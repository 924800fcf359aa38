#pragma once
#include <expected>

#include "calendar/batches.hpp"
#include "commands/args.hpp"

// How the argument of batch_save is read.
namespace quorva {

// An object whose required keys are all present (unknown keys ignored), or an array of all 15 values.
std::expected<BatchInput, args::Reason> decode_batch_input(const args::Json& value);

}  // namespace quorva
