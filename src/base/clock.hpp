#pragma once
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace quorva {

// A moment to the fraction of a second.
using Moment = std::chrono::system_clock::time_point;

// The current time in whole seconds (the fraction dropped); tests may fix it.
std::time_t now_seconds();
// The current time with its fraction of a second; tests may fix it.
Moment now_moment();
// Fixes the clock at the given second (or lets it run again with nothing); for tests only.
void set_test_clock(std::optional<std::time_t> fixed);
// Fixes the clock at a moment with its fraction of a second; for tests only.
void set_test_moment(Moment fixed);
// The current local time as "%Y-%m-%dT%H:%M:%S", the form of every moment the program stores.
std::string now_stamp();
// Today's local date as "YYYY-MM-DD".
std::string today();

}  // namespace quorva
