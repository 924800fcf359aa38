#pragma once
#include <cstdint>
#include <optional>

// Sums of whole rupees that fail rather than wrap: a restored or hand-edited database can hold any
// amount, and a wrapped figure would show as a plausible but false balance.
namespace quorva {

class RupeeSum {
 public:
  RupeeSum& operator+=(std::int64_t amount) {
    overflowed_ = __builtin_add_overflow(total_, amount, &total_) || overflowed_;
    return *this;
  }
  RupeeSum& operator-=(std::int64_t amount) {
    overflowed_ = __builtin_sub_overflow(total_, amount, &total_) || overflowed_;
    return *this;
  }
  // The sum, or nothing when a step left the 64-bit range.
  std::optional<std::int64_t> value() const {
    return overflowed_ ? std::nullopt : std::optional<std::int64_t>(total_);
  }

 private:
  std::int64_t total_ = 0;
  bool overflowed_ = false;
};

}  // namespace quorva
