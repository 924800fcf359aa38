// The side of child_process.hpp that runs in the started program.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/durable_file.hpp"

namespace quorva::platform {
namespace {

// The address space the process maps now, so that the limit counts only what it adds: the libraries,
// and under the sanitizers their shadow memory, are mapped before main.
std::uint64_t mapped_now() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

pid_t starter_of(int argc, char* argv[]) {
  if (argc != 2) return 0;
  const std::string_view text = argv[1];
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return error == std::errc{} && end == text.data() + text.size() && pid > 0 ? pid : 0;
}

bool limit_this_process(pid_t starter, std::uint64_t memory) {
  // A reader that waits would otherwise outlive a program killed from outside. A starter gone before
  // this line has left the child to init or to a subreaper (a desktop's systemd --user), so the
  // parent is compared with the starter itself, not with init.
  if (starter <= 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter) return false;
  const rlimit no_core{0, 0};
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0) return false;
  if (memory == 0) return true;
  const std::uint64_t mapped = mapped_now();
  if (mapped == 0) return false;
  const rlimit most{mapped + memory, mapped + memory};
  return ::setrlimit(RLIMIT_AS, &most) == 0;
}

std::optional<std::vector<std::uint8_t>> read_parent_input() {
  std::vector<std::uint8_t> input;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got == 0) return input;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    input.insert(input.end(), chunk.begin(), chunk.begin() + got);
  }
}

bool ParentPipe::send(std::span<const std::uint8_t> bytes) const {
  return write_all(STDOUT_FILENO, bytes) == 0;
}

}  // namespace quorva::platform
