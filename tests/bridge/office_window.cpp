/*
 * Runs the office interface in a real WebKitGTK window so tests can drive it by keys and mouse.
 * SetUpTestSuite readies GTK and the shared web context once per process. SetUp then builds a
 * window and the core over a fresh data folder, wires the page's commands to that core, and seeds
 * a centre, its owner and a teacher with a pending phone. A test calls open first, because that is
 * what installs the page's key and press counters; press, click and type each wait on those
 * counters. hold_answers and count_sent wrap the page's message bridge to delay and record calls.
 */
#include "bridge/office_window.hpp"

#include <utility>

#include "app/app_state.hpp"
#include "bridge/web_view_driver.hpp"
#include "dispatch/dispatch.hpp"
#include "shell/command_bridge.hpp"
#include "shell/office_scheme.hpp"
#include "shell/page_policy.hpp"

namespace quorva::test {
namespace {

// Counts the keys and the mouse presses the page has taken in whole, each once it is up.
constexpr char kCountPresses[] = R"(
window.keysUp = 0;
window.pressesUp = 0;
addEventListener('keyup', () => { window.keysUp += 1; }, true);
addEventListener('mouseup', () => { window.pressesUp += 1; }, true);
'counting')";

// Notes the command of every call in window.sent, and holds the answers to one command, once the
// page has them, until window.letGo().
constexpr char kHoldAnswers[] = R"(
((held) => {
  const bridge = window.webkit.messageHandlers.quorva;
  const post = bridge.postMessage.bind(bridge);
  const waiting = [];
  let holding = true;
  window.sent = [];
  window.heldAnswers = 0;
  window.letGo = () => {
    holding = false;
    waiting.splice(0).forEach((go) => go());
  };
  const hold = (answer) => new Promise((resolve) => {
    window.heldAnswers += 1;
    waiting.push(() => resolve(answer));
  });
  bridge.postMessage = async (message) => {
    window.sent.push(message.cmd);
    const answer = await post(message);
    return holding && message.cmd === held ? hold(answer) : answer;
  };
  return 'holding';
}))";

}  // namespace

void OfficeWindowTest::SetUpTestSuite() {
  // Once for every suite of such tests: the process has one default context.
  static bool ready = false;
  // config_ is inline static, so later suites keep the config the first suite built.
  if (ready) return;
  // A failed ASSERT returns from this function before ready is set, so the next suite tries again.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  auto made = build_shell_config();
  ASSERT_TRUE(made) << made.error();
  config_ = std::move(*made);
  // The default context, as the program's, takes its scheme once, before its first web process.
  WebKitWebContext* context = webkit_web_context_get_default();
  // WebKit takes the sandbox setting only before the context starts its first web process, so this
  // comes before any window exists.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  register_office_scheme(context, config_);
  refuse_downloads(context);
  ready = true;
}

void OfficeWindowTest::SetUp() {
  window_ = std::make_unique<MainWindow>(config_);
  // If app_setup fails, workers_ stays empty and TearDown skips app_shutdown.
  auto workers = app_setup(app_, window_.get(), Workers::Off, dir_ / "data");
  ASSERT_TRUE(workers) << workers.error();
  workers_ = std::move(*workers);
  connect_command_bridge(view(), app_, window_.get());
  // Each call asserts an ok answer, and ASSERT_NO_FATAL_FAILURE ends SetUp at the first failure,
  // so no later step runs on a half-made centre.
  ASSERT_NO_FATAL_FAILURE(call(
      "save_centre",
      R"({"profile":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3"}})"));
  ASSERT_NO_FATAL_FAILURE(call(
      "owner_create", R"({"owner":{"name":"Asha","phone":"98470 12345","pin":"2580","pinAgain":"2580"}})"));
  ASSERT_NO_FATAL_FAILURE(
      seed("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'per_class', 500);"
           "INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at) "
           "VALUES (1, 1, 'aa', 'Redmi Note 12', 'pending', '2026-12-01T09:00:00');"));
}

void OfficeWindowTest::TearDown() {
  // These checks cover a SetUp that stopped before the window or the workers existed.
  if (window_) window_->destroy();
  if (workers_) app_shutdown(app_, *workers_);
}

void OfficeWindowTest::call(std::string_view name, std::string_view payload) {
  // The command goes straight to the dispatcher, not through the page, and any envelope not
  // opening with {"ok": fails the test, showing the name and the envelope.
  const std::string envelope = answer_envelope(answer_call({name, payload, &app_, window_.get()}));
  ASSERT_TRUE(envelope.starts_with(R"({"ok":)")) << name << ": " << envelope;
}

void OfficeWindowTest::seed(std::string_view sql) {
  auto state = app_.state();
  // The database lock is held for as long as exec runs.
  auto db = state->db.lock();
  auto done = (*db)->exec(sql);
  ASSERT_TRUE(done) << done.error().text();
}

void OfficeWindowTest::open(const std::string& area, const std::string& hash) {
  window_->load(("quorva://app/index.html" + hash).c_str());
  // area is placed inside single quotes in the script, so it must not contain one.
  ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('" + area + "') !== null"));
  // A new load gives the page a fresh window object, so the counters are installed again after
  // every open; the script's last expression, 'counting', is its result.
  ASSERT_EQ(evaluate(kCountPresses), "counting");
}

void OfficeWindowTest::resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))), width, height);
  // resize(800, 600) waits for "innerWidth === 800 && innerHeight === 600" to hold exactly.
  ASSERT_NO_FATAL_FAILURE(
      wait_for("innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height)));
}

std::string OfficeWindowTest::evaluate(const std::string& script) {
  return test::evaluate(view(), script);
}

void OfficeWindowTest::wait_for(const std::string& condition) {
  // The condition counts as met only when the page's script evaluates to the text "true".
  ASSERT_TRUE(run_until([&] { return evaluate(condition) == "true"; })) << condition;
}

void OfficeWindowTest::hold_answers(std::string_view cmd) {
  // kHoldAnswers is a function expression, so appending ('list') calls it with that command; its
  // answer 'holding' shows it ran.
  ASSERT_EQ(evaluate(std::string(kHoldAnswers) + "('" + std::string(cmd) + "')"), "holding");
}

std::string OfficeWindowTest::count_sent(std::string_view cmd) {
  // window.sent exists only after hold_answers has run on the current page.
  return evaluate("window.sent.filter((cmd) => cmd === '" + std::string(cmd) + "').length");
}

void OfficeWindowTest::press(guint key) {
  // Reading the count first makes the wait check this press: with "3" before, it waits until
  // keysUp > 3.
  const std::string before = evaluate("window.keysUp");
  GtkWidget* widget = GTK_WIDGET(view());
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.keyval = key;
  event->key.time = GDK_CURRENT_TIME;
  // The reference is taken because gdk_event_free drops one on the event's window.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  // GTK reads the key by its code as well as its value.
  GdkKeymapKey* codes = nullptr;
  int count = 0;
  // The first keymap entry gives the code; with no entry, the code stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &codes, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
  g_free(codes);
  gtk_main_do_event(event);
  // The same event goes out again as the release, so both carry the same key, code and window.
  event->key.type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_NO_FATAL_FAILURE(wait_for("window.keysUp > " + before));
}

void OfficeWindowTest::click(double x, double y) {
  const std::string before = evaluate("window.pressesUp");
  GtkWidget* widget = GTK_WIDGET(view());
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.button = GDK_BUTTON_PRIMARY;
  event->button.x = x;
  event->button.y = y;
  event->button.time = GDK_CURRENT_TIME;
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  gdk_event_set_device(event,
                       gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
  gtk_main_do_event(event);
  event->button.type = GDK_BUTTON_RELEASE;
  // A release carries the button that is still held in its state, as GTK reports it.
  event->button.state = GDK_BUTTON1_MASK;
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_NO_FATAL_FAILURE(wait_for("window.pressesUp > " + before));
}

void OfficeWindowTest::type(std::string_view digits) {
  for (char digit : digits)
    ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_0 + static_cast<guint>(digit - '0')));
}

}  // namespace quorva::test
