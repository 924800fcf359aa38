#include "base/clock.hpp"

#include <time.h>
#include <atomic>

namespace quorva {
namespace {

constexpr std::time_t kRunning = -1;
std::atomic<std::time_t> fixed_clock{kRunning};

}  // namespace

std::string local_text(std::time_t moment, const char* format) {
  std::tm local{};
  localtime_r(&moment, &local);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

std::optional<std::time_t> read_local_text(const std::string& text, const char* format) {
  std::tm local{};
  const char* end = strptime(text.c_str(), format, &local);
  if (end == nullptr || *end != '\0' || end != text.c_str() + text.size()) return std::nullopt;
  local.tm_isdst = -1;
  std::time_t moment = std::mktime(&local);
  // Written back the same way or not at all: no padding spaces, short fields or days past a month's end.
  if (moment == -1 || local_text(moment, format) != text) return std::nullopt;
  return moment;
}

std::time_t now_seconds() {
  std::time_t fixed = fixed_clock.load();
  return fixed != kRunning ? fixed : std::time(nullptr);
}

void set_test_clock(std::optional<std::time_t> fixed) {
  fixed_clock.store(fixed.value_or(kRunning));
}

std::string now_stamp() {
  return local_text(now_seconds(), "%Y-%m-%dT%H:%M:%S");
}

std::string today() {
  return local_text(now_seconds(), "%Y-%m-%d");
}

}  // namespace quorva
