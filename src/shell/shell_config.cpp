#include "shell/shell_config.hpp"

#include <pthread.h>

#include <cstring>
#include <functional>

#include "app/app.hpp"

namespace quorva {
namespace {

// A fixed size, so the room the configuration has doesn't depend on how the program was launched
// (the main thread's stack follows ulimit -s).
constexpr std::size_t kConfigStackBytes = std::size_t{8} << 20;

ShellConfig assemble_config() {
  return ShellConfig{
      .window_label = std::string(kWindowLabel),
      .title = std::string(kDefaultTitle),
      .width = kWindowWidth,
      .height = kWindowHeight,
      .min_width = kWindowMinWidth,
      .min_height = kWindowMinHeight,
      .csp = std::string(kOfficeCsp),
      .office_files = embedded_office_ui(),
  };
}

void* run_work(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

std::string thread_error(int code) {
  return std::string("the configuration thread can't run: ") + std::strerror(code);
}

// Runs work to its end on a thread of its own with the given stack size.
std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(thread_error(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_work, &work);
  pthread_attr_destroy(&attr);
  if (rc == 0) rc = pthread_join(thread, nullptr);
  if (rc != 0) return std::unexpected(thread_error(rc));
  return {};
}

}  // namespace

std::expected<ShellConfig, std::string> build_shell_config() {
  ShellConfig config;
  auto ran = run_with_stack(kConfigStackBytes, [&config] { config = assemble_config(); });
  if (!ran) return std::unexpected(ran.error());
  return config;
}

}  // namespace quorva
