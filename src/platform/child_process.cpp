#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quorva::platform {
namespace {

using Clock = std::chrono::steady_clock;

ChildOutcome ended(const ChildOutcome& so_far, int wait_status) {
  ChildOutcome outcome = so_far;
  if (WIFEXITED(wait_status)) {
    outcome.end = ChildEnd::Exited;
    outcome.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGXCPU) {
    outcome.end = ChildEnd::OutOfCpu;  // the kernel's signal at the limit set by limit_cpu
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

// The kernel counts the child's processor time and sends SIGXCPU when it is spent, SIGKILL a second
// later to a child that outlives that signal. Wall-clock time would also count the time a busy PC gives
// to others.
bool limit_cpu(pid_t pid, std::chrono::seconds cpu) {
  const auto seconds = static_cast<rlim_t>(cpu.count());
  const rlimit most{seconds, seconds + 1};
  return ::prlimit(pid, RLIMIT_CPU, &most, nullptr) == 0;
}

// A descriptor that turns readable when the stop is requested, so that a poll waiting on the child
// wakes at once, whichever thread asks. None when no stop can be requested.
class StopWakeup {
 public:
  explicit StopWakeup(std::stop_token stop)
      : fd_(stop.stop_possible() ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1),
        on_stop_(std::move(stop), Raise{fd_.get()}) {}
  int fd() const { return fd_.get(); }

 private:
  struct Raise {
    int fd;
    void operator()() const noexcept {
      const std::uint64_t one = 1;
      if (fd >= 0) (void)::write(fd, &one, sizeof one);
    }
  };
  UniqueFd fd_;
  std::stop_callback<Raise> on_stop_;
};

enum class Drained { Eof, TimedOut, TooMuch, Stopped, Failed };

// Reads what the child sends until it closes its end.
Drained drain(int fd, int stop_fd, Clock::time_point deadline, std::size_t limit,
              std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Drained::TimedOut;
    std::array<pollfd, 2> waiting{{{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
    const int ready = ::poll(waiting.data(), stop_fd >= 0 ? 2 : 1,
                             static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000)));
    if (ready < 0 && errno != EINTR) return Drained::Failed;
    if (ready <= 0) continue;
    if (waiting[1].revents != 0) return Drained::Stopped;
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
ChildOutcome collect(pid_t pid, Clock::time_point deadline, const std::stop_token& stop,
                     ChildOutcome outcome) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ended(outcome, status);
    if (done < 0 && errno != EINTR) {
      outcome.end = ChildEnd::Lost;
      return outcome;
    }
    if (Clock::now() >= deadline || stop.stop_requested()) {
      kill_and_reap(pid);
      outcome.end = stop.stop_requested() ? ChildEnd::Stopped : ChildEnd::TimedOut;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::optional<std::filesystem::path> program_beside_self(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return std::nullopt;
  return self.parent_path() / name;
}

ChildOutcome run_program(const std::filesystem::path& program, const std::filesystem::path& input,
                         const ChildLimits& limits, std::stop_token stop) {
  if (stop.stop_requested()) return {.end = ChildEnd::Stopped, .code = 0, .output = {}};
  const Clock::time_point deadline = Clock::now() + limits.time;
  UniqueFd input_fd(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input_fd) return {};
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return {};
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  std::string path = program.string();
  // Taken here, before the child exists: the child can only tell that we are gone by its parent
  // no longer being this pid.
  std::string starter = std::to_string(::getpid());
  std::array<char*, 3> argv = {path.data(), starter.data(), nullptr};
  pid_t pid = 0;
  {
    SpawnSetup setup(write_end.get(), input_fd.get());
    if (!setup.ready()) return {};
    if (::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ) != 0)
      return {};
  }
  if (!limit_cpu(pid, limits.cpu)) {
    kill_and_reap(pid);
    return {};
  }
  write_end.close();
  input_fd.close();
  return watch_child(pid, read_end.get(), deadline, limits.output, std::move(stop));
}

ChildOutcome watch_child(pid_t pid, int read_fd, std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit, std::stop_token stop) {
  ChildOutcome outcome;
  const StopWakeup wakeup(stop);
  if (stop.stop_possible() && wakeup.fd() < 0) {
    kill_and_reap(pid);
    outcome.end = ChildEnd::Lost;
    return outcome;
  }
  switch (drain(read_fd, wakeup.fd(), deadline, output_limit, outcome.output)) {
    case Drained::Eof:
      return collect(pid, deadline, stop, std::move(outcome));
    case Drained::TimedOut:
      outcome.end = ChildEnd::TimedOut;
      break;
    case Drained::TooMuch:
      outcome.end = ChildEnd::TooMuchOutput;
      break;
    case Drained::Stopped:
      outcome.end = ChildEnd::Stopped;
      break;
    case Drained::Failed:
      outcome.end = ChildEnd::Lost;
      break;
  }
  kill_and_reap(pid);
  return outcome;
}

}  // namespace quorva::platform
