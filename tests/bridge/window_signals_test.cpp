#include "shell/closing_signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace quorva {
namespace {

// A closing signal reaches the watch while this thread runs no main loop, as the window's thread
// runs none while a command holds it.
TEST(ClosingSignalWatch, SeesASignalWhileTheMainLoopIsHeld) {
  std::promise<std::thread::id> seen;
  std::future<std::thread::id> seen_on = seen.get_future();
  std::atomic<bool> told{false};
  const int kSignals[] = {SIGHUP};
  const ClosingSignalWatch watch(kSignals, [&] {
    if (!told.exchange(true)) seen.set_value(std::this_thread::get_id());
  });
  ASSERT_EQ(std::raise(SIGHUP), 0);
  // The minute only bounds a watch that never tells.
  ASSERT_EQ(seen_on.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_NE(seen_on.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quorva
