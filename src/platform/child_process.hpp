#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Work that may crash, hang or run out of memory on hostile input (the spreadsheet libraries), run in
// a forked child so that the program only ever sees what the child sent back.
namespace quorva::platform {

// What the child may use before it is stopped.
struct ChildLimits {
  std::chrono::milliseconds time{0};  // wall-clock time from the fork until the child is killed
  std::uint64_t memory = 0;           // address space it may map beyond what it inherits
  std::size_t output = 0;             // the most bytes it may send
};

// How the child ended.
enum class ChildEnd {
  Exited,         // it exited; code is its exit status
  Killed,         // a signal ended it (a crash, or a kill from outside); code is the signal
  TimedOut,       // it ran past the time limit and was killed
  TooMuchOutput,  // it sent more than the output limit and was killed
  NotStarted,     // no pipe or no fork
  Lost,           // its end could not be collected
};

struct ChildOutcome {
  ChildEnd end = ChildEnd::NotStarted;
  int code = 0;
  std::vector<std::uint8_t> output;  // everything the child sent, also when it ended badly
};

// The child's end of the pipe to its parent.
class ParentPipe {
 public:
  explicit ParentPipe(int fd) : fd_(fd) {}
  // Sends every byte; false when the parent is gone.
  [[nodiscard]] bool send(std::span<const std::uint8_t> bytes) const;

 private:
  int fd_;
};

// Forks; the child runs work under the limits and leaves with _exit and work's answer as its exit
// status (70 when work throws), running no exit handlers and flushing no inherited buffers. The
// parent waits for the child's end, killing it on overrun. The fork copies only the calling thread,
// so work must not wait for a lock another thread may hold: it should only read what the parent
// already holds, compute, and send; a child that hangs anyway is killed at the time limit.
ChildOutcome run_in_child(const ChildLimits& limits, const std::function<int(const ParentPipe&)>& work);

// Reads what a started child sends on read_fd until it closes it, then collects the child's end; the
// child is killed when the deadline passes first or it sends more than output_limit.
ChildOutcome watch_child(pid_t pid, int read_fd, std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit);

}  // namespace quorva::platform
