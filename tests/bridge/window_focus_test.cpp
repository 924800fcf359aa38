// The office interface in the program's own window (WebKitGTK, run under Xvfb), used by keys. WebKit
// leaves the focus on an element hidden while it has it until its next drawing, where Chromium drops
// it at once: a key pressed in that moment reaches the hidden element.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "bridge/web_view_driver.hpp"
#include "dispatch/dispatch.hpp"
#include "shell/command_bridge.hpp"
#include "shell/main_window.hpp"
#include "shell/office_scheme.hpp"
#include "shell/page_policy.hpp"
#include "shell/shell_config.hpp"
#include "startup/startup.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

constexpr std::string_view kOwnerPin = "2580";

// Counts the keys the page has taken in whole, each once its key is up.
constexpr char kCountKeys[] = R"(
window.keysUp = 0;
addEventListener('keyup', () => { window.keysUp += 1; }, true);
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

// Where the focus is: the element's tag and its name or its own text.
constexpr char kFocused[] = R"(
(() => {
  const el = document.activeElement;
  return `${el.localName} ${el.name || el.textContent.replace(/\s+/g, ' ').trim()}`;
})())";

// The office interface in its window, as the program builds them, over a centre whose owner is signed
// in and a teacher whose phone waits for approval.
class OfficeWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    auto made = build_shell_config();
    ASSERT_TRUE(made) << made.error();
    config_ = std::move(*made);
    // The default context, as the program's, takes its scheme once, before its first web process.
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    register_office_scheme(context, config_);
    refuse_downloads(context);
  }

  void SetUp() override {
    window_ = std::make_unique<MainWindow>(config_);
    auto workers = app_setup(app_, window_.get(), Workers::Off, dir_ / "data");
    ASSERT_TRUE(workers) << workers.error();
    workers_ = std::move(*workers);
    connect_command_bridge(view(), app_, window_.get());
    ASSERT_NO_FATAL_FAILURE(call(
        "save_centre",
        R"({"profile":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3"}})"));
    ASSERT_NO_FATAL_FAILURE(call(
        "owner_create", R"({"owner":{"name":"Asha","phone":"98470 12345","pin":"2580","pinAgain":"2580"}})"));
    auto state = app_.state();
    auto db = state->db.lock();
    ASSERT_TRUE((*db)->run(
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'per_class', 500)"));
    ASSERT_TRUE(
        (*db)->run("INSERT INTO teacher_devices (id, teacher_id, token_hash, label, status, created_at) "
                   "VALUES (1, 1, 'aa', 'Redmi Note 12', 'pending', '2026-12-01T09:00:00')"));
  }

  void TearDown() override {
    if (window_) window_->destroy();
    if (workers_) app_shutdown(app_, *workers_);
  }

  WebKitWebView* view() const { return window_->view(); }

  // Calls a command as the page would; its answer must be ok.
  void call(std::string_view name, std::string_view payload = "{}") {
    const std::string envelope = answer_envelope(answer_call({name, payload, &app_, window_.get()}));
    ASSERT_TRUE(envelope.starts_with(R"({"ok":)")) << name << ": " << envelope;
  }

  // Opens the interface on the dashboard and waits until the page shows area.
  void open(const std::string& area) {
    window_->load("quorva://app/index.html#dashboard");
    ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('" + area + "') !== null"));
    ASSERT_EQ(evaluate(kCountKeys), "counting");
  }

  std::string evaluate(const std::string& script) { return test::evaluate(view(), script); }

  // Waits until the page's condition holds.
  void wait_for(const std::string& condition) {
    ASSERT_TRUE(test::run_until([&] { return evaluate(condition) == "true"; })) << condition;
  }

  // Holds the page's answers to cmd until window.letGo().
  void hold_answers(std::string_view cmd) {
    ASSERT_EQ(evaluate(std::string(kHoldAnswers) + "('" + std::string(cmd) + "')"), "holding");
  }

  std::string count_sent(std::string_view cmd) {
    return evaluate("window.sent.filter((cmd) => cmd === '" + std::string(cmd) + "').length");
  }

  // A key pressed and let go in the window, as GTK hands it on from the keyboard; returns once the
  // page has taken it.
  void press(guint key) {
    const std::string before = evaluate("window.keysUp");
    GtkWidget* widget = GTK_WIDGET(view());
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.keyval = key;
    event->key.time = GDK_CURRENT_TIME;
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // GTK reads the key by its code as well as its value.
    GdkKeymapKey* codes = nullptr;
    int count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &codes, &count) &&
        count > 0)
      event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
    g_free(codes);
    gtk_main_do_event(event);
    event->key.type = GDK_KEY_RELEASE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    ASSERT_NO_FATAL_FAILURE(wait_for("window.keysUp > " + before));
  }

  void type(std::string_view digits) {
    for (char digit : digits)
      ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_0 + static_cast<guint>(digit - '0')));
  }

  inline static ShellConfig config_;
  test::TempDir dir_;
  AppHandle app_{std::make_shared<test::FakePlatform>(dir_.path())};
  std::unique_ptr<MainWindow> window_;
  std::optional<RunningWorkers> workers_;
};

// Enter pressed again once the sign-in is answered, before the window has drawn the gate hidden: it
// reaches the PIN box, and signs in no second time. That moment is made certain: the answer waits
// in the page, and that Enter's own keydown lets it through.
TEST_F(OfficeWindowTest, PinSignsInOnceThoughEnterComesAgainAsTheGateHides) {
  ASSERT_NO_FATAL_FAILURE(call("office_sign_out"));
  ASSERT_NO_FATAL_FAILURE(open("#gate .person"));
  ASSERT_NO_FATAL_FAILURE(hold_answers("office_sign_in"));
  ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Tab));
  ASSERT_EQ(evaluate("document.activeElement === document.querySelector('#gate .person')"), "true")
      << evaluate(kFocused);
  ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Return));
  ASSERT_NO_FATAL_FAILURE(wait_for("document.activeElement.name === 'pin'"));
  ASSERT_NO_FATAL_FAILURE(type(kOwnerPin));
  ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Return));
  ASSERT_NO_FATAL_FAILURE(wait_for("window.heldAnswers === 1"));
  ASSERT_EQ(evaluate(R"(
    addEventListener('keydown', () => window.letGo(), { capture: true, once: true });
    addEventListener('keypress', (event) => { window.pressedOn = event.target.name; }, { capture: true, once: true });
    'armed')"),
            "armed");
  ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Return));
  ASSERT_NO_FATAL_FAILURE(wait_for("document.getElementById('gate').hidden"));
  ASSERT_EQ(evaluate("window.pressedOn"), "pin") << "the Enter came after WebKit dropped the focus";

  ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('#view:not([aria-busy]) h1') !== null"));
  EXPECT_EQ(evaluate("document.activeElement === document.querySelector('#view h1')"), "true")
      << evaluate(kFocused);
  EXPECT_EQ(count_sent("office_sign_in"), "1");
  EXPECT_EQ(evaluate("document.querySelector('#gate input[name=pin]').value"), "");
}

// The phone alert's Review has the focus on the dashboard when the phone is decided elsewhere: the
// next phone check hides the alert. The dashboard's heading takes the focus at once, before WebKit's
// next drawing would drop it from the hidden link, where a key pressed meanwhile would act.
TEST_F(OfficeWindowTest, ReviewHiddenWithItsAlertHandsTheFocusToTheHeadingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open("#view:not([aria-busy]) h1"));
  ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('#phone-alert:not([hidden]) a') !== null"));
  // Where the focus is as the alert hides, once the page has dealt with that.
  ASSERT_EQ(evaluate(R"(
    const alert = document.getElementById('phone-alert');
    new MutationObserver(() => {
      const el = document.activeElement;
      if (alert.hidden) window.focusedAsHidden ??= el === document.querySelector('#view h1') ? 'the heading' : el.outerHTML;
    }).observe(alert, { attributes: true, attributeFilter: ['hidden'] });
    alert.querySelector('a').focus();
    'watching')"),
            "watching");
  ASSERT_NO_FATAL_FAILURE(call("device_decide", R"({"id":1,"approve":true})"));
  evaluate("window.dispatchEvent(new Event('quorva:devices')); 'checking'");
  ASSERT_NO_FATAL_FAILURE(wait_for("window.focusedAsHidden !== undefined"));
  EXPECT_EQ(evaluate("window.focusedAsHidden"), "the heading");
}

}  // namespace
}  // namespace quorva
