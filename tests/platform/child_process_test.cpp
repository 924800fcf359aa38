#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quorva::platform {
namespace {

using namespace std::chrono_literals;

constexpr ChildLimits kLimits{.time = 20s, .memory = 64ull * 1024 * 1024, .output = 1024};

int send_text(const ParentPipe& pipe, std::string_view text) {
  return pipe.send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ? 0 : 1;
}

std::string text_of(const ChildOutcome& outcome) {
  return {outcome.output.begin(), outcome.output.end()};
}

// Every way a child can end, and what the parent is told of it.
TEST(RunInChild, TellsHowTheChildEnded) {
  const struct {
    const char* name;
    std::function<int(const ParentPipe&)> work;
    ChildEnd end;
    int code;
    std::string output;
  } kCases[] = {
      {"an answer", [](const ParentPipe& pipe) { return send_text(pipe, "rows"); }, ChildEnd::Exited, 0,
       "rows"},
      {"a failing status", [](const ParentPipe& pipe) { return send_text(pipe, "half") + 3; },
       ChildEnd::Exited, 3, "half"},
      {"an exception", [](const ParentPipe&) -> int { throw std::runtime_error("x"); }, ChildEnd::Exited, 70,
       ""},
      {"a crash after sending",
       [](const ParentPipe& pipe) {
         (void)send_text(pipe, "S");
         std::abort();  // the sanitizers turn a SIGSEGV into an exit of their own, but not this
         return 0;
       },
       ChildEnd::Killed, SIGABRT, "S"},
      {"a hang",
       [](const ParentPipe& pipe) {
         (void)send_text(pipe, "S");
         for (;;)
           std::this_thread::sleep_for(1s);
         return 0;
       },
       ChildEnd::TimedOut, 0, "S"},
      {"too much output", [](const ParentPipe& pipe) { return send_text(pipe, std::string(4096, 'x')); },
       ChildEnd::TooMuchOutput, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildLimits limits = kLimits;
    if (c.end == ChildEnd::TimedOut) limits.time = 1s;
    const ChildOutcome outcome = run_in_child(limits, c.work);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    if (c.end != ChildEnd::TooMuchOutput) {
      EXPECT_EQ(text_of(outcome), c.output);
    }
  }
}

// Past the memory limit an allocation fails: malloc gives nothing (the sanitizer's allocator ends
// the child instead), so the child never holds the memory.
TEST(RunInChild, KeepsTheChildInsideItsMemory) {
  const ChildOutcome outcome = run_in_child(kLimits, [](const ParentPipe& pipe) {
    void* block = std::malloc(256ull * 1024 * 1024);
    return send_text(pipe, block == nullptr ? "no memory" : "got it");
  });
  EXPECT_NE(text_of(outcome), "got it");
  const ChildOutcome unlimited =
      run_in_child({.time = 20s, .memory = 0, .output = 1024}, [](const ParentPipe& pipe) {
        void* block = std::malloc(256ull * 1024 * 1024);
        return send_text(pipe, block == nullptr ? "no memory" : "got it");
      });
  EXPECT_EQ(text_of(unlimited), "got it");
}

// The child has a copy of the parent's memory; what it changes stays in the child.
TEST(RunInChild, WorksOnACopyOfTheParent) {
  std::vector<int> held = {1, 2, 3};
  const ChildOutcome outcome = run_in_child(kLimits, [&](const ParentPipe& pipe) {
    held.push_back(4);
    return send_text(pipe, std::to_string(held.size()));
  });
  EXPECT_EQ(text_of(outcome), "4");
  EXPECT_EQ(held.size(), 3u);
}

}  // namespace
}  // namespace quorva::platform
