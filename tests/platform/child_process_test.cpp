#include "platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/platform_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorva::platform {
namespace {

using namespace std::chrono_literals;

constexpr ChildLimits kLimits{.cpu = 60s, .time = 60s, .output = 1024};

// Runs the test child (tests/platform/child_program.cpp) with the order as its input.
ChildOutcome run_child(std::string_view order, const ChildLimits& limits = kLimits) {
  const auto program = program_beside_self("quorva-test-child");
  EXPECT_TRUE(program.has_value());
  auto input = open_memory_file({reinterpret_cast<const std::uint8_t*>(order.data()), order.size()});
  EXPECT_TRUE(input.has_value());
  if (!program || !input) return {};
  return run_program(*program, (*input)->path(), limits);
}

std::string text_of(const ChildOutcome& outcome) {
  return {outcome.output.begin(), outcome.output.end()};
}

// Every way a child can end, and what the parent is told of it. A child that works is stopped by its
// processor time long before the wall clock's backstop; one that waits spends none, and only the
// backstop stops it, however long it has waited.
TEST(RunProgram, TellsHowTheChildEnded) {
  const struct {
    const char* order;
    ChildEnd end;
    int code;
    std::string output;
  } kCases[] = {
      {"echo:rows", ChildEnd::Exited, 0, "rows"}, {"fail", ChildEnd::Exited, 3, "half"},
      {"crash", ChildEnd::Killed, SIGABRT, "S"},  {"burn", ChildEnd::OutOfCpu, 0, "S"},
      {"hang", ChildEnd::TimedOut, 0, "S"},       {"flood", ChildEnd::TooMuchOutput, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.order);
    ChildLimits limits = kLimits;
    if (c.end == ChildEnd::OutOfCpu) limits.cpu = 1s;
    if (c.end == ChildEnd::TimedOut) limits = {.cpu = 1s, .time = 2s, .output = kLimits.output};
    const ChildOutcome outcome = run_child(c.order, limits);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.code, c.code);
    if (c.end != ChildEnd::TooMuchOutput) {
      EXPECT_EQ(text_of(outcome), c.output);
    }
  }
}

// Past its memory limit an allocation fails: malloc gives nothing (the sanitizer's allocator ends the
// child instead), so the child never holds the memory.
TEST(RunProgram, TheChildKeepsInsideItsMemory) {
  EXPECT_NE(text_of(run_child("allocate")), "got it");
  EXPECT_EQ(text_of(run_child("allocate unlimited")), "got it");
}

// The child holds its stdio and nothing else of ours: not the input's memory file, not the pipe's
// other end, not whatever else this process has open.
TEST(RunProgram, TheChildGetsNoOtherDescriptor) {
  const UniqueFd held(::open("/dev/null", O_RDONLY));  // inheritable, as a library's descriptor may be
  ASSERT_TRUE(held);
  const ChildOutcome outcome = run_child("descriptors");
  EXPECT_EQ(outcome.end, ChildEnd::Exited);
  EXPECT_EQ(text_of(outcome), "");
}

TEST(RunProgram, AProgramThatIsMissingOrAnInputThatIsGoneNeverStarts) {
  auto input = open_memory_file({});
  ASSERT_TRUE(input.has_value());
  const auto missing = program_beside_self("no-such-program");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(run_program(*missing, (*input)->path(), kLimits).end, ChildEnd::NotStarted);
  const auto program = program_beside_self("quorva-test-child");
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(run_program(*program, "/proc/self/fd/-1", kLimits).end, ChildEnd::NotStarted);
}

}  // namespace
}  // namespace quorva::platform
