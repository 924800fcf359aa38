#include "shell/closing_signals.hpp"

#include <glib-unix.h>

namespace quorva {
namespace {

gboolean call_on_signal(gpointer on_signal) {
  (*static_cast<std::function<void()>*>(on_signal))();
  return G_SOURCE_CONTINUE;
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

ClosingSignalWatch::ClosingSignalWatch(std::span<const int> signals, std::function<void()> on_signal)
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      on_signal_(std::move(on_signal)) {
  // GLib lets several sources watch one signal, so the main loop's own watch of it still runs.
  for (const int signal : signals) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, call_on_signal, &on_signal_, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

ClosingSignalWatch::~ClosingSignalWatch() {
  // A quit asked before the loop runs would be lost; one queued on its context is not.
  g_main_context_invoke(context_, quit_loop, loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

}  // namespace quorva
