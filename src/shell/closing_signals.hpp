#pragma once
#include <glib.h>

#include <csignal>
#include <functional>
#include <span>
#include <thread>

namespace quorva {

// What a desktop session sends when it ends, and an interrupt from a terminal.
inline constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Watches closing signals on a thread of its own: the main loop waits while a command runs (a
// workbook reader among them), and the news that the program is closing must not wait with it.
class ClosingSignalWatch {
 public:
  // Calls on_signal on the watching thread for each of the signals that arrives.
  ClosingSignalWatch(std::span<const int> signals, std::function<void()> on_signal);
  ClosingSignalWatch(const ClosingSignalWatch&) = delete;
  ClosingSignalWatch& operator=(const ClosingSignalWatch&) = delete;
  // Ends the watching thread and waits for it.
  ~ClosingSignalWatch();

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::function<void()> on_signal_;
  std::thread thread_;
};

}  // namespace quorva
