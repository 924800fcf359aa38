#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

// Work that may crash, hang or run out of memory on hostile input (the spreadsheet libraries), done by
// a small program of our own that the program starts, so that it only ever sees what that child sent
// back. The child is started fresh rather than forked: a fork of a large process copies its page
// tables and then pays a fault for every page either side writes.
namespace quorva::platform {

// What the parent allows the child before it is stopped.
struct ChildLimits {
  std::chrono::seconds cpu{0};        // processor time it may spend, the same on an idle or a busy PC
  std::chrono::milliseconds time{0};  // wall-clock time from the start: the backstop for a child that waits
  std::size_t output = 0;             // the most bytes it may send
};

// How the child ended.
enum class ChildEnd {
  Exited,         // it exited; code is its exit status
  Killed,         // a signal ended it (a crash, or a kill from outside); code is the signal
  OutOfCpu,       // it spent its processor time and was killed
  TimedOut,       // it ran past the wall-clock time and was killed
  Stopped,        // the stop was requested (the program is closing): it was killed, or never started
  TooMuchOutput,  // it sent more than the output limit and was killed
  NotStarted,     // no pipe, no input, or no program to start
  Lost,           // its end could not be collected
};

struct ChildOutcome {
  ChildEnd end = ChildEnd::NotStarted;
  int code = 0;
  std::vector<std::uint8_t> output;  // everything the child sent, also when it ended badly
};

// The path of a program installed beside this program's own executable. The folder is the running
// executable's, never one named by PATH or another environment variable, so that the environment
// cannot choose what runs; nothing when the executable can't be found.
[[nodiscard]] std::optional<std::filesystem::path> program_beside_self(std::string_view name);

// Starts program with this process's pid as its one argument (for starter_of), the file input on its
// stdin, its stdout into a pipe to this process, stderr on /dev/null and no other descriptor of ours,
// and the processor time it may spend; then watches it as watch_child does. NotStarted when the input can't
// be opened or the program can't be started or limited; Stopped, and nothing started, once the stop is
// requested.
ChildOutcome run_program(const std::filesystem::path& program, const std::filesystem::path& input,
                         const ChildLimits& limits, std::stop_token stop = {});

// Reads what a started child sends on read_fd until it closes it, then collects the child's end; the
// child is killed when the deadline passes first, it sends more than output_limit or the stop is
// requested, whichever thread requests it.
ChildOutcome watch_child(pid_t pid, int read_fd, std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit, std::stop_token stop = {});

// ---- the side of a program started by run_program

// The pid of the program that started this one, as run_program hands it over; 0 when the arguments
// hold none.
[[nodiscard]] pid_t starter_of(int argc, char* argv[]);

// Called first, before the input is read: the process ends with starter, the program that started it,
// makes no core dump (one would hold the input), and has at most memory bytes of address space beyond
// what the program maps now (none when 0), so that a reader that allocates without end fails. False
// when starter is already gone or a limit could not be set.
[[nodiscard]] bool limit_this_process(pid_t starter, std::uint64_t memory);

// The whole input on stdin, or nothing when it can't be read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_parent_input();

// The pipe to the parent: stdout.
class ParentPipe {
 public:
  // Sends every byte; false when the parent is gone.
  [[nodiscard]] bool send(std::span<const std::uint8_t> bytes) const;
};

}  // namespace quorva::platform
