/*
 * Test helpers that pump the GLib main loop until a condition holds or a minute passes, and that
 * run a script in a web view, waiting on that loop for the async callback to fill in its result.
 */
#include "bridge/web_view_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorva::test {
namespace {

using namespace std::chrono_literals;

gboolean keep_loop_awake(gpointer) {
  return G_SOURCE_CONTINUE;
}

struct Outcome {
  bool done = false;
  std::string text;
};

void note_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<Outcome*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    g_autofree char* text = jsc_value_to_string(value);
    // A null string from the conversion becomes empty text.
    out->text = text ? text : "";
  } else {
    out->text = std::string("error: ") + (error ? error->message : "");
  }
  out->done = true;
}

}  // namespace

bool run_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // A 50 ms tick wakes the blocking iteration so the deadline is checked even when no other event
  // comes.
  const guint tick = g_timeout_add(50, keep_loop_awake, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

std::string evaluate(WebKitWebView* view, const std::string& script) {
  Outcome outcome;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, note_result,
                                      &outcome);
  EXPECT_TRUE(run_until([&] { return outcome.done; })) << script;
  return outcome.text;
}

}  // namespace quorva::test
