#include "base/locked.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorva {
namespace {

void wait_until_queued(const FairMutex& mutex, std::uint64_t count) {
  while (mutex.queued() < count)
    std::this_thread::yield();
}

// The holder that lets go and asks again goes behind those already waiting.
TEST(FairMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  FairMutex mutex;
  std::vector<int> order;
  mutex.lock();
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      std::lock_guard<FairMutex> held(mutex);
      order.push_back(i);
    });
    wait_until_queued(mutex, static_cast<std::uint64_t>(i) + 2);
  }
  mutex.unlock();
  {
    std::lock_guard<FairMutex> again(mutex);
    order.push_back(99);
  }
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
  EXPECT_EQ(mutex.queued(), 0u);
}

}  // namespace
}  // namespace quorva
