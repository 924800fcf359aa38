// quorva-test-child: a program for the child-process tests, started by run_program like the workbook
// reader. Its input says what to do, as the reader's input is the upload.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/child_process.hpp"

namespace {

using quorva::platform::ParentPipe;

bool send(std::string_view text) {
  return ParentPipe().send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string try_to_allocate() {
  void* block = std::malloc(256ull * 1024 * 1024);
  return block == nullptr ? "no memory" : "got it";
}

// The descriptors above stderr that are open.
std::string open_descriptors() {
  std::string open;
  for (int fd = 3; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) open += std::to_string(fd) + " ";
  return open;
}

// Returns once the parent has died and another process has taken this one in, so that the parent's
// death can no longer signal it.
void wait_to_be_orphaned(pid_t starter) {
  while (::getppid() == starter)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the "orphaned" order exits with.
constexpr int kRefused = 4;
constexpr int kLimited = 5;

}  // namespace

int main(int argc, char* argv[]) {
  using quorva::platform::limit_this_process;
  const pid_t starter = quorva::platform::starter_of(argc, argv);
  const std::uint64_t memory = 64ull * 1024 * 1024;
  auto input = quorva::platform::read_parent_input();
  if (!input) return 9;
  const std::string order(input->begin(), input->end());
  if (order.starts_with("echo:")) return send(order.substr(5)) ? 0 : 1;
  if (order == "fail") return send("half") ? 3 : 1;
  if (order == "crash") {
    (void)send("S");
    std::abort();  // the sanitizers turn a SIGSEGV into an exit of their own, but not this
  }
  if (order == "hang") {
    // Limited as the reader is, so that it ends with its parent.
    if (!limit_this_process(starter, 0)) return 1;
    (void)send("S");
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (order == "out of cpu") {
    // What the kernel sends at the processor-time limit, without spending the time.
    return limit_this_process(starter, 0) && ::raise(SIGXCPU) == 0 ? 0 : 1;
  }
  if (order == "burn") {
    (void)send("S");
    volatile std::uint64_t spins = 0;
    for (;;)
      spins = spins + 1;
  }
  if (order == "flood") return send(std::string(4096, 'x')) ? 0 : 1;
  if (order == "allocate") return limit_this_process(starter, memory) && send(try_to_allocate()) ? 0 : 1;
  if (order == "allocate unlimited") return limit_this_process(starter, 0) && send(try_to_allocate()) ? 0 : 1;
  if (order == "descriptors") return send(open_descriptors()) ? 0 : 1;
  if (order == "orphaned") {
    // Limits itself only once its parent has died, as a reader whose program is killed as it starts.
    wait_to_be_orphaned(starter);
    return limit_this_process(starter, 0) ? kLimited : kRefused;
  }
  return 8;
}
