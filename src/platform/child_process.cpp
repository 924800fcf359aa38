#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <thread>

#include "platform/durable_file.hpp"

namespace quorva::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThrewStatus = 70;

// Both ends of a pipe, closed on every path; close-on-exec so that a program another thread starts
// meanwhile holds no end open.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }
  std::array<int, 2> fds_{-1, -1};
};

// The address space the process maps now, so that the child's limit counts only what it adds.
std::uint64_t mapped_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void be_child(const ChildLimits& limits, std::uint64_t mapped, int fd,
                           const std::function<int(const ParentPipe&)>& work) {
  // A crash dump would hold the upload; the memory limit stops a reader that allocates without end.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (limits.memory > 0) {
    const rlimit memory{mapped + limits.memory, mapped + limits.memory};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  int status = kThrewStatus;
  try {
    status = work(ParentPipe(fd));
  } catch (...) {
  }
  ::_exit(status);
}

ChildOutcome ended(const ChildOutcome& so_far, int wait_status) {
  ChildOutcome outcome = so_far;
  if (WIFEXITED(wait_status)) {
    outcome.end = ChildEnd::Exited;
    outcome.code = WEXITSTATUS(wait_status);
  } else {
    outcome.end = ChildEnd::Killed;
    outcome.code = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  }
  return outcome;
}

// Kills the child and collects it, so that no zombie stays behind.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

enum class Drained { Eof, TimedOut, TooMuch, Failed };

// Reads what the child sends until it closes its end.
Drained drain(int fd, Clock::time_point deadline, std::size_t limit, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Drained::TimedOut;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
    if (ready < 0 && errno != EINTR) return Drained::Failed;
    if (ready <= 0) continue;
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) return Drained::Eof;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Drained::Failed;
    }
    if (out.size() + static_cast<std::size_t>(got) > limit) return Drained::TooMuch;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
}

// Waits for a child that has closed its pipe, which it does only by leaving.
ChildOutcome collect(pid_t pid, Clock::time_point deadline, ChildOutcome outcome) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ended(outcome, status);
    if (done < 0 && errno != EINTR) {
      outcome.end = ChildEnd::Lost;
      return outcome;
    }
    if (Clock::now() >= deadline) {
      kill_and_reap(pid);
      outcome.end = ChildEnd::TimedOut;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool ParentPipe::send(std::span<const std::uint8_t> bytes) const {
  return write_all(fd_, bytes) == 0;
}

ChildOutcome run_in_child(const ChildLimits& limits, const std::function<int(const ParentPipe&)>& work) {
  Pipe pipe;
  if (!pipe.ok()) return {};
  const std::uint64_t mapped = limits.memory > 0 ? mapped_now() : 0;
  const Clock::time_point deadline = Clock::now() + limits.time;
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    pipe.close_read();
    be_child(limits, mapped, pipe.write_end(), work);
  }
  pipe.close_write();
  return watch_child(pid, pipe.read_end(), deadline, limits.output);
}

ChildOutcome watch_child(pid_t pid, int read_fd, std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit) {
  ChildOutcome outcome;
  switch (drain(read_fd, deadline, output_limit, outcome.output)) {
    case Drained::Eof:
      return collect(pid, deadline, std::move(outcome));
    case Drained::TimedOut:
      outcome.end = ChildEnd::TimedOut;
      break;
    case Drained::TooMuch:
      outcome.end = ChildEnd::TooMuchOutput;
      break;
    case Drained::Failed:
      outcome.end = ChildEnd::Lost;
      break;
  }
  kill_and_reap(pid);
  return outcome;
}

}  // namespace quorva::platform
