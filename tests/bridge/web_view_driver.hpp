// Driving a web view in a test: the main loop run until something holds, and scripts run in the page.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace quorva::test {

// Runs the main loop until done() holds or a minute has passed; false on timeout.
bool run_until(const std::function<bool()>& done);

// Runs a script in the page (as the user agent, outside its CSP) and gives its result as text, or
// "error: " and why it failed.
std::string evaluate(WebKitWebView* view, const std::string& script);

}  // namespace quorva::test
