// The URL-scheme handler lookup: xdg-mime names the desktop file registered for the scheme.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <thread>

#include "platform/platform_linux.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quorva::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for any desktop file name; more is not read.
constexpr std::size_t kMostOutput = 64 * 1024;
// xdg-mime answers in about 80 ms; a stuck one must not hold the window.
constexpr std::chrono::milliseconds kLookupLimit{3000};

int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until end of file; false when the deadline passes first.
bool read_until_closed(int fd, std::string& out, Clock::time_point deadline) {
  std::array<char, 4096> buffer{};
  while (true) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, millis_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (out.size() < kMostOutput) out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// The child's exit status once it has ended; killed and nothing when the deadline passes first.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> run_for_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit) {
  if (argv.empty()) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  {
    SpawnSetup setup(write_end.get());
    if (!setup.ready()) return std::nullopt;
    if (::posix_spawnp(&pid, pointers[0], setup.actions(), setup.attr(), pointers.data(), environ) != 0)
      return std::nullopt;
  }
  write_end.close();
  std::string out;
  const bool closed = read_until_closed(read_end.get(), out, deadline);
  const std::optional<int> status = wait_until(pid, closed ? deadline : Clock::now());
  if (!closed || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return out;
}

bool LinuxPlatform::has_url_handler(std::string_view scheme) {
  const auto answer = run_for_output(
      {"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)}, kLookupLimit);
  return answer && std::ranges::any_of(*answer, [](unsigned char c) { return !std::isspace(c); });
}

}  // namespace quorva::platform
