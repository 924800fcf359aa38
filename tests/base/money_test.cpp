/*
 * Checks that rupees uses Indian grouping: the last three digits stay together and the digits
 * before them go in pairs, so 1234567 becomes 12,34,567. A minus sign goes in front. Both int64
 * limits are written in full, including the minimum, whose magnitude no positive int64 can hold.
 */
#include "base/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace quorva {
namespace {

TEST(Money, RupeesGroupsDigitsTheIndianWay) {
  struct Case {
    std::int64_t amount;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "1,00,000"},
      {1234567, "12,34,567"},
      {10000000, "1,00,00,000"},
      {123456789, "12,34,56,789"},
      {-50, "-50"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {-100000, "-1,00,000"},
      {std::numeric_limits<std::int64_t>::max(), "92,23,37,20,36,85,47,75,807"},
      {std::numeric_limits<std::int64_t>::min(), "-92,23,37,20,36,85,47,75,808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(rupees(c.amount), c.expected);
  }
}

}  // namespace
}  // namespace quorva
