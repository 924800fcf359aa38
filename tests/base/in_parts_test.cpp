#include "base/in_parts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace quorva {
namespace {

// Every item is done once, in runs no smaller than asked (but for a count below it) and no more of them
// than allowed; one failing run fails the whole.
TEST(InParts, CoversEveryItemOnceInBoundedRuns) {
  struct Case {
    std::size_t count, least, most, runs;
  };
  const Case cases[] = {{0, 10, 4, 1},    {9, 10, 4, 1}, {20, 10, 4, 2}, {25, 10, 4, 2},
                        {1000, 10, 4, 4}, {7, 1, 8, 7},  {5, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " by " << c.least << " in at most " << c.most);
    auto done = std::make_unique<std::atomic<int>[]>(c.count + 1);
    std::mutex mutex;
    std::set<std::pair<std::size_t, std::size_t>> runs;
    EXPECT_TRUE(all_in_parts(c.count, c.least, c.most, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i)
        ++done[i];
      std::lock_guard lock(mutex);
      runs.emplace(first, last);
      return true;
    }));
    EXPECT_EQ(runs.size(), c.runs);
    for (std::size_t i = 0; i < c.count; ++i)
      EXPECT_EQ(done[i].load(), 1) << i;
    if (c.count >= c.least) {
      for (const auto& [first, last] : runs)
        EXPECT_GE(last - first, c.least);
    }
  }
  for (std::size_t failing = 0; failing < 4; ++failing)
    EXPECT_FALSE(
        all_in_parts(400, 100, 4, [&](std::size_t first, std::size_t) { return first / 100 != failing; }));
}

}  // namespace
}  // namespace quorva
