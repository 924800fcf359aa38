// The URL-scheme handler lookup: xdg-mime names the desktop file registered for the scheme.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/child_process.hpp"
#include "platform/platform_linux.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quorva::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Enough for any desktop file name; a program that writes more is stopped and counts as no answer.
constexpr std::size_t kMostOutput = 64 * 1024;
// xdg-mime answers in about 80 ms; a stuck one must not hold the window.
constexpr std::chrono::milliseconds kLookupLimit{3000};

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
  const ChildOutcome outcome = watch_child(pid, read_end.get(), deadline, kMostOutput);
  if (outcome.end != ChildEnd::Exited || outcome.code != 0) return std::nullopt;
  return std::string(outcome.output.begin(), outcome.output.end());
}

bool LinuxPlatform::has_url_handler(std::string_view scheme) {
  const auto answer = run_for_output(
      {"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)}, kLookupLimit);
  return answer && std::ranges::any_of(*answer, [](unsigned char c) { return !std::isspace(c); });
}

}  // namespace quorva::platform
