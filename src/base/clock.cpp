/*
 * Gives the current time from the system clock unless a test has fixed it in one process-wide
 * atomic, and formats it as local text.
 */
#include "base/clock.hpp"

#include <atomic>
#include <cstdint>
#include <limits>

namespace quorva {
namespace {

using Ticks = std::chrono::nanoseconds;

// The fixed moment in nanoseconds since the epoch, or kRunning while the clock runs.
constexpr std::int64_t kRunning = std::numeric_limits<std::int64_t>::min();
// Holds nanoseconds since the epoch, so set_test_moment keeps the fraction of a second; kRunning
// means no time is fixed.
std::atomic<std::int64_t> fixed_clock{kRunning};

std::string local_text(const char* format) {
  std::time_t now = now_seconds();
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  // strftime returns 0 when the text wouldn't fit in 32 bytes, which gives an empty string; the
  // formats used here need 19 and 10 characters.
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace

Moment now_moment() {
  const std::int64_t fixed = fixed_clock.load();
  if (fixed == kRunning) return std::chrono::system_clock::now();
  return Moment(std::chrono::duration_cast<Moment::duration>(Ticks(fixed)));
}

std::time_t now_seconds() {
  return std::chrono::floor<std::chrono::seconds>(now_moment().time_since_epoch()).count();
}

void set_test_clock(std::optional<std::time_t> fixed) {
  if (!fixed) {
    fixed_clock.store(kRunning);
    return;
  }
  set_test_moment(Moment(std::chrono::seconds(*fixed)));
}

void set_test_moment(Moment fixed) {
  fixed_clock.store(std::chrono::duration_cast<Ticks>(fixed.time_since_epoch()).count());
}

std::string now_stamp() {
  return local_text("%Y-%m-%dT%H:%M:%S");
}

std::string today() {
  return local_text("%Y-%m-%d");
}

}  // namespace quorva
