// The window's message bridge, driven by a page in a real web view (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.hpp"
#include "shell/command_bridge.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

constexpr std::string_view kRepliesPrefix = "replies:";
constexpr guint kPageTimeoutSeconds = 60;

// Sends each message in turn and puts the replies, as the page received them, into the title.
constexpr char kPage[] = R"(<!doctype html><script>
const cyclic = {};
cyclic.self = cyclic;
const messages = [
  { cmd: 'app_info' },
  { cmd: 'save_centre', args: { profile: { name: '', address: '', phone: '', accent: '#3D3BF3', logo: null } } },
  { cmd: 'nope', args: {} },
  42,
  { cmd: 7 },
  { args: {} },
  { cmd: 'app_info', args: cyclic },
];
(async () => {
  const replies = [];
  for (const message of messages) replies.push(await window.webkit.messageHandlers.quorva.postMessage(message));
  document.title = 'replies:' + JSON.stringify(replies);
})();
</script>)";

class QuietWindow final : public Window {
 public:
  void set_title(const std::string&) override {}
};

void quit_when_replied(GObject* view, GParamSpec*, gpointer loop) {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  if (title && std::string_view(title).starts_with(kRepliesPrefix))
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean give_up(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Loads the page into a web view that has the bridge and waits for its replies (empty on timeout).
nlohmann::json replies_of_page(AppHandle& app, Window& window) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  GtkWidget* holder = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
  gtk_widget_show_all(holder);
  connect_command_bridge(view, app, &window);

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(view, "notify::title", G_CALLBACK(quit_when_replied), loop);
  const guint timeout = g_timeout_add_seconds(kPageTimeoutSeconds, give_up, loop);
  webkit_web_view_load_html(view, kPage, "http://localhost/");
  g_main_loop_run(loop);

  std::string_view title = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
  nlohmann::json replies;
  if (title.starts_with(kRepliesPrefix)) {
    g_source_remove(timeout);
    replies = nlohmann::json::parse(title.substr(kRepliesPrefix.size()));
  }
  gtk_widget_destroy(holder);
  return replies;
}

TEST(WindowCommandBridge, AnswersEveryMessageWithTheEnvelopeText) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  test::TempDir dir;
  AppHandle app(std::make_shared<test::FakePlatform>(dir.path()));
  QuietWindow window;
  ASSERT_TRUE(app_setup(app, &window, Workers::Off, dir / "data"));

  const nlohmann::json replies = replies_of_page(app, window);
  ASSERT_EQ(replies.size(), 7u) << "the page's promises did not all settle";
  std::vector<nlohmann::json> envelopes;
  for (const auto& reply : replies) {
    ASSERT_TRUE(reply.is_string()) << reply;  // the page parses the text itself
    envelopes.push_back(nlohmann::json::parse(reply.get<std::string>()));
  }

  EXPECT_EQ(envelopes[0]["ok"]["needsOwner"], true) << envelopes[0];
  // The arguments reached the command: its problems name the empty fields.
  EXPECT_EQ(envelopes[1]["err"]["kind"], "invalid") << envelopes[1];
  EXPECT_EQ(envelopes[1]["err"]["problems"][0][0], "name") << envelopes[1];
  EXPECT_EQ(envelopes[2], nlohmann::json({{"refused", "Command nope not found"}}));
  const std::pair<std::size_t, const char*> not_commands[] = {
      {3, "a number"}, {4, "a cmd that is not a string"}, {5, "no cmd"}, {6, "arguments with no JSON form"}};
  for (const auto& [index, what] : not_commands) {
    SCOPED_TRACE(what);
    EXPECT_EQ(envelopes[index], nlohmann::json({{"refused", kNotACommand}}));
  }
}

}  // namespace
}  // namespace quorva
