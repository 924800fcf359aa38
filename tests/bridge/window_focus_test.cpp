// The office interface in the program's own window (WebKitGTK, run under Xvfb), used by keys. WebKit
// leaves the focus on an element hidden while it has it until its next drawing, where Chromium drops
// it at once: a key pressed in that moment reaches the hidden element.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string_view>

#include "bridge/office_window.hpp"

namespace quorva {
namespace {

constexpr std::string_view kOwnerPin = "2580";

// Where the focus is: the element's tag and its name or its own text.
constexpr char kFocused[] = R"(
(() => {
  const el = document.activeElement;
  return `${el.localName} ${el.name || el.textContent.replace(/\s+/g, ' ').trim()}`;
})())";

using test::OfficeWindowTest;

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
