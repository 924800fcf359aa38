#include "shell/command_bridge.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/dispatch.hpp"
#include "shell/office_scheme.hpp"

namespace quorva {
namespace {

// What one message handler answers with; owned by the signal connection.
struct Bridge {
  AppHandle app;
  Window* window;
  WebKitWebView* view;  // cleared by GObject when the view goes
};

struct MessageCall {
  std::string name;
  std::string payload;
};

// The command's name read through JSON: a name holding half of a surrogate pair can't be turned into
// UTF-8 whole (the plain conversion stops there, and a name cut short may name another command), and
// it names no command.
std::optional<std::string> name_of(JSCValue* cmd) {
  g_autofree char* json = jsc_value_to_json(cmd, 0);
  if (!json) {
    jsc_context_clear_exception(jsc_value_get_context(cmd));
    return std::nullopt;
  }
  const nlohmann::json name = nlohmann::json::parse(json, nullptr, false);
  if (!name.is_string()) return std::nullopt;
  return name.get<std::string>();
}

// The arguments as JSON text: "{}" when the page sent none, nothing when they can't be serialized.
std::optional<std::string> payload_of(JSCValue* message) {
  g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
  if (jsc_value_is_undefined(args)) return "{}";
  g_autofree char* json = jsc_value_to_json(args, 0);
  if (!json) {
    // A failed serialization leaves an exception behind on the page's context.
    jsc_context_clear_exception(jsc_value_get_context(args));
    return std::nullopt;
  }
  return std::string(json);
}

std::optional<MessageCall> read_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  g_autoptr(JSCValue) cmd = jsc_value_object_get_property(message, "cmd");
  if (!jsc_value_is_string(cmd)) return std::nullopt;
  auto name = name_of(cmd);
  auto payload = payload_of(message);
  if (!name || !payload) return std::nullopt;
  return MessageCall{std::move(*name), std::move(*payload)};
}

// A command runs only while the view shows (or loads) a page of the office interface. The message
// does not say which frame sent it; the navigation policy keeps every frame on the interface's own
// files or empty.
bool from_office_page(const Bridge& bridge) {
  const char* uri = bridge.view != nullptr ? webkit_web_view_get_uri(bridge.view) : nullptr;
  return uri != nullptr && is_office_address(uri);
}

std::string refusal(const char* text) {
  return answer_envelope(CommandAnswer{CommandAnswer::Kind::Refused, nlohmann::json(text).dump()});
}

std::string answer_message(Bridge& bridge, JSCValue* message) {
  if (!from_office_page(bridge)) return refusal(kNotFromOfficePage);
  auto call = read_message(message);
  if (!call) return refusal(kNotACommand);
  return answer_envelope(answer_call(CommandCall{call->name, call->payload, &bridge.app, bridge.window}));
}

// Runs on the main thread, so the page's commands run one at a time. Every message is answered
// exactly once, or the page's promise would never settle.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const std::string envelope = answer_message(*static_cast<Bridge*>(data), message);
  g_autoptr(JSCValue) text = jsc_value_new_string(jsc_value_get_context(message), envelope.c_str());
  webkit_script_message_reply_return_value(reply, text);
  return TRUE;
}

void free_bridge(gpointer data, GClosure*) {
  auto* bridge = static_cast<Bridge*>(data);
  if (bridge->view != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(bridge->view), reinterpret_cast<gpointer*>(&bridge->view));
  delete bridge;
}

}  // namespace

void connect_command_bridge(WebKitWebView* view, AppHandle app, Window* window) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string signal = std::string("script-message-with-reply-received::") + kCommandHandlerName;
  auto* bridge = new Bridge{std::move(app), window, view};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&bridge->view));
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), bridge, free_bridge,
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandHandlerName,
                                                                         nullptr);
}

}  // namespace quorva
