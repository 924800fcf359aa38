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

// An interactive waiter goes ahead of the background ones that came before it, each lane keeps its own
// arrival order, and the waiter chosen at a release keeps its turn against a holder that asks again
// at once (else a window that keeps asking could starve the background lane).
TEST(FairMutex, InteractiveWaitersGoAheadOfBackgroundOnes) {
  constexpr Lane I = Lane::Interactive;
  constexpr Lane B = Lane::Background;
  constexpr int kHolder = 99;
  struct Case {
    const char* name;
    std::vector<Lane> waiters;  // in the order they ask, while the holder (interactive) holds it
    bool holder_asks_again;     // right after letting go
    std::vector<int> order;
  };
  const Case cases[] = {
      {"background only", {B, B, B}, false, {0, 1, 2}},
      {"an interactive behind background ones", {B, B, I}, false, {2, 0, 1}},
      {"mixed lanes", {B, I, B, I}, false, {1, 3, 0, 2}},
      {"the chosen background waiter keeps its turn", {B}, true, {0, kHolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FairMutex mutex;
    std::vector<int> order;
    mutex.lock();
    std::vector<std::thread> waiters;
    for (std::size_t i = 0; i < c.waiters.size(); ++i) {
      waiters.emplace_back([&, i] {
        mutex.lock(c.waiters[i]);
        order.push_back(static_cast<int>(i));
        mutex.unlock();
      });
      wait_until_queued(mutex, i + 2);
    }
    mutex.unlock();
    if (c.holder_asks_again) {
      std::lock_guard<FairMutex> again(mutex);
      order.push_back(kHolder);
    }
    for (auto& waiter : waiters)
      waiter.join();
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(mutex.queued(), 0u);
  }
}

}  // namespace
}  // namespace quorva
