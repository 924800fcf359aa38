#include "base/clock.hpp"

#include <atomic>

namespace quorva {
namespace {

constexpr std::time_t kRunning = -1;
std::atomic<std::time_t> fixed_clock{kRunning};

std::string local_text(const char* format) {
  std::time_t now = now_seconds();
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace

std::time_t now_seconds() {
  std::time_t fixed = fixed_clock.load();
  return fixed != kRunning ? fixed : std::time(nullptr);
}

void set_test_clock(std::optional<std::time_t> fixed) {
  fixed_clock.store(fixed.value_or(kRunning));
}

std::string now_stamp() {
  return local_text("%Y-%m-%dT%H:%M:%S");
}

std::string today() {
  return local_text("%Y-%m-%d");
}

}  // namespace quorva
