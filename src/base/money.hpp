#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Amounts of whole rupees: how they are shown, and sums that fail rather than wrap.
namespace quorva {

// The rupee sign, as people type it before amounts and into headings.
inline constexpr char32_t kRupeeSign = 0x20B9;

// Whole rupees with Indian digit grouping (12,34,567) and "-" before negatives; no currency sign.
std::string rupees(std::int64_t amount);

// A sum of whole rupees that fails rather than wraps: a restored or hand-edited database can hold any
// amount, and a wrapped figure would show as a plausible but false balance.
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
