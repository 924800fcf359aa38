#include "platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorva::platform {
namespace {

using namespace std::chrono_literals;

constexpr ChildLimits kLimits{.cpu = 60s, .time = 60s, .output = 1024};

// Runs the test child (tests/platform/child_program.cpp) with the order as its input.
ChildOutcome run_child(std::string_view order, const ChildLimits& limits = kLimits,
                       std::stop_token stop = {}) {
  const auto program = program_beside_self("quorva-test-child");
  EXPECT_TRUE(program.has_value());
  auto input = open_memory_file({reinterpret_cast<const std::uint8_t*>(order.data()), order.size()});
  EXPECT_TRUE(input.has_value());
  if (!program || !input) return {};
  return run_program(*program, (*input)->path(), limits, std::move(stop));
}

// A test child of parent's, running or not yet collected, or 0. Other children (a program a test
// opened) don't count.
pid_t test_child_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state parent ...", the name cut to 15 bytes and free to hold spaces or brackets.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t its_parent = 0;
    rest >> state >> its_parent;
    if (its_parent == parent && line.substr(open + 1, close - open - 1) == "quorva-test-chi")
      return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
  }
  return 0;
}

bool has_a_test_child() {
  return test_child_of(::getpid()) != 0;
}

// True while the process waits in a sleep, which the test child reaches only once it is limited.
bool is_asleep(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  syscall >> number;
  return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// True once the process is gone, or is a zombie left for a parent that does not collect it.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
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

// A stop requested while the child waits ends it at once, long before the wall clock's backstop, and
// collects it; once the stop is requested no child starts.
TEST(RunProgram, AStopEndsTheChildThatWaits) {
  std::stop_source closing;
  const ChildOutcome outcome = [&] {
    const std::jthread closer([&](std::stop_token done) {
      while (!done.stop_requested() && !has_a_test_child())
        std::this_thread::sleep_for(1ms);
      closing.request_stop();
    });
    return run_child("hang", kLimits, closing.get_token());
  }();
  EXPECT_EQ(outcome.end, ChildEnd::Stopped);
  EXPECT_FALSE(has_a_test_child());

  EXPECT_EQ(run_child("echo:rows", kLimits, closing.get_token()).end, ChildEnd::Stopped);
  EXPECT_FALSE(has_a_test_child());
}

// A program killed from outside can't stop its reader; the reader ends with it all the same.
TEST(RunProgram, TheChildEndsWithTheProgramThatStartedIt) {
  const auto program = program_beside_self("quorva-test-child");
  ASSERT_TRUE(program.has_value());
  const std::string_view order = "hang";
  auto input = open_memory_file({reinterpret_cast<const std::uint8_t*>(order.data()), order.size()});
  ASSERT_TRUE(input.has_value());
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    (void)run_program(*program, (*input)->path(), kLimits);
    ::_exit(0);
  }
  // Generous bounds, never met unless the child outlives its parent.
  const auto waited_long = [start = std::chrono::steady_clock::now()] {
    return std::chrono::steady_clock::now() - start > 60s;
  };
  pid_t child = 0;
  while (!((child = test_child_of(starter)) != 0 && is_asleep(child)) && !waited_long())
    std::this_thread::sleep_for(1ms);
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_NE(child, 0);
  while (!has_ended(child) && !waited_long())
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(has_ended(child));
  if (!has_ended(child)) ::kill(child, SIGKILL);
}

// A reader whose program died as it started limits nothing and ends, also when a subreaper (a
// desktop's systemd --user), not init, takes it in: here this test is the subreaper of its grandchild.
TEST(RunProgram, AChildWhoseStarterIsGoneRefusesToGoOn) {
  constexpr int kRefused = 4;  // the "orphaned" order's exit status when the limits refuse
  const auto program = program_beside_self("quorva-test-child");
  ASSERT_TRUE(program.has_value());
  const std::string_view order = "orphaned";
  auto input = open_memory_file({reinterpret_cast<const std::uint8_t*>(order.data()), order.size()});
  ASSERT_TRUE(input.has_value());
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct NoLongerSubreaper {
    ~NoLongerSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } after;
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    (void)run_program(*program, (*input)->path(), kLimits);
    ::_exit(0);
  }
  // The child waits for its starter to die before it limits itself.
  pid_t child = 0;
  while ((child = test_child_of(starter)) == 0 && !has_ended(starter))
    std::this_thread::sleep_for(1ms);
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_NE(child, 0);
  ASSERT_EQ(test_child_of(::getpid()), child);  // taken in by this process, not by init
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kRefused);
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
