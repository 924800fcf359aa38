#pragma once
#include <webkit2/webkit2.h>

#include "app/app.hpp"

namespace quorva {

// The name under which the page finds the bridge: window.webkit.messageHandlers.quorva.
inline constexpr char kCommandHandlerName[] = "quorva";
// The refusal for a message that is not an object with a text cmd, or whose args have no JSON form.
inline constexpr char kNotACommand[] = "The page sent something that is not a command.";

// The refusal for a message sent while the view is not on the office interface's own page.
inline constexpr char kNotFromOfficePage[] = "Commands are taken only from Quorva's own page.";

// Answers the page's postMessage({cmd, args}) calls through the command dispatcher, each with the
// envelope's JSON text; a page that is not the office interface's own gets a refusal and runs nothing.
// Register before the page loads, so that its first call finds the handler.
void connect_command_bridge(WebKitWebView* view, AppHandle app, Window* window);

}  // namespace quorva
