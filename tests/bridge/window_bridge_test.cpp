// The window's message bridge and navigation policy, driven by pages in a real web view (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "bridge/web_view_driver.hpp"
#include "shell/command_bridge.hpp"
#include "shell/context_menu.hpp"
#include "shell/office_scheme.hpp"
#include "shell/page_policy.hpp"
#include "startup/startup.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

constexpr std::string_view kRepliesPrefix = "replies:";

// Sends each message in turn and puts the replies, as the page received them, into the title.
constexpr char kRepliesScript[] = R"(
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
)";

// Texts holding half of a surrogate pair, which JavaScript allows: in a command's name, in an argument's
// name and in its value.
constexpr char kSurrogatesScript[] = R"(
const messages = [
  { cmd: 'student_get\ud800xyz', args: { id: 1 } },
  { cmd: 'app_\ud800info' },
  { cmd: 'app_info\udc00' },
  { cmd: 'student_get', args: { 'x\ud800': 1 } },
  { cmd: 'office_sign_in', args: { staffId: 1, pin: 'a\ud800' } },
];
(async () => {
  const replies = [];
  for (const message of messages) replies.push(await window.webkit.messageHandlers.quorva.postMessage(message));
  document.title = 'replies:' + JSON.stringify(replies);
})();
)";

// A page with a form that posts to another site, as a page of ours could be made to.
constexpr char kGuardedPage[] = R"(<!doctype html><title>own page</title><script src="guarded.js"></script>
<form id="post" method="post" action="http://127.0.0.1:8099/steal"><input name="pin" value="2580"></form>)";

// The test's own interface files, served at quorva://app/ under the office CSP as the real ones are.
const EmbeddedFile kOfficeFiles[] = {
    {"replies.html", R"(<!doctype html><title>replies</title><script src="replies.js"></script>)"},
    {"replies.js", kRepliesScript},
    {"surrogates.html", R"(<!doctype html><title>surrogates</title><script src="surrogates.js"></script>)"},
    {"surrogates.js", kSurrogatesScript},
    {"guarded.html", kGuardedPage},
    {"guarded.js", "window.ownPage = true;"},
};

// What a foreign page would do with the bridge: read the centre and set it up under its own name.
constexpr char kForeignScript[] = R"(
(async () => {
  const bridge = window.webkit.messageHandlers.quorva;
  const profile = { name: 'Taken Over', address: 'Elsewhere', phone: '0484 2345678', accent: '#3D3BF3', logo: null };
  const replies = [await bridge.postMessage({ cmd: 'app_info' }),
                   await bridge.postMessage({ cmd: 'save_centre', args: { profile } })];
  document.title = 'replies:' + JSON.stringify(replies);
})();
)";

class QuietWindow final : public Window {
 public:
  void set_title(const std::string&) override {}
};

// Every navigation the view asked about, and every load that started.
struct Traffic {
  std::vector<std::string> asked;
  std::vector<std::string> started;
};

gboolean note_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer traffic) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  static_cast<Traffic*>(traffic)->asked.emplace_back(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return FALSE;  // the policy under test decides
}

void note_load(WebKitWebView* view, WebKitLoadEvent event, gpointer traffic) {
  if (event == WEBKIT_LOAD_STARTED)
    static_cast<Traffic*>(traffic)->started.emplace_back(webkit_web_view_get_uri(view));
}

struct DownloadSeen {
  std::string folder;  // where a download the policy failed to cancel would go
  bool started = false;
  bool cancelled = false;
};

gboolean send_download_to_test_folder(WebKitDownload* download, char* name, gpointer seen) {
  const std::string path = static_cast<DownloadSeen*>(seen)->folder + "/" + name;
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void note_download_failed(WebKitDownload*, GError* error, gpointer seen) {
  static_cast<DownloadSeen*>(seen)->cancelled =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
}

// Connected after the policy's own handler, so it sees each download after the cancel.
void note_download(WebKitWebContext*, WebKitDownload* download, gpointer seen) {
  static_cast<DownloadSeen*>(seen)->started = true;
  g_signal_connect(download, "failed", G_CALLBACK(note_download_failed), seen);
  g_signal_connect(download, "decide-destination", G_CALLBACK(send_download_to_test_folder), seen);
}

// A web view of its own (in a sandboxed web process) that serves the test's interface files and has
// the bridge to a started program without workers.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    ASSERT_TRUE(app_setup(app_, &window_, Workers::Off, dir_ / "data"));
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    register_office_scheme(
        context_,
        ShellConfig{
            .window_label = {}, .title = {}, .csp = std::string(kOfficeCsp), .office_files = kOfficeFiles});
    refuse_downloads(context_);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    holder_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(holder_), GTK_WIDGET(view_));
    gtk_widget_show_all(holder_);
    connect_command_bridge(view_, app_, &window_);
  }

  void TearDown() override {
    if (holder_) gtk_widget_destroy(holder_);
    if (context_) g_object_unref(context_);
  }

  // Loads the page with the form and waits until it is whole: a navigation begun while it still
  // loads would stop its parser, leaving a page without its body.
  void load_guarded_page() {
    webkit_web_view_load_uri(view_, "quorva://app/guarded.html");
    ASSERT_TRUE(test::run_until([&] { return title() == "own page" && !webkit_web_view_is_loading(view_); }));
  }

  std::string title() const {
    const char* text = webkit_web_view_get_title(view_);
    return text ? text : "";
  }

  std::string uri() const {
    const char* text = webkit_web_view_get_uri(view_);
    return text ? text : "";
  }

  // The replies the page put into its title, each parsed as the envelope it is.
  std::vector<nlohmann::json> envelopes_in_title() {
    if (!test::run_until([&] { return title().starts_with(kRepliesPrefix); })) return {};
    std::vector<nlohmann::json> envelopes;
    for (const auto& reply : nlohmann::json::parse(title().substr(kRepliesPrefix.size()))) {
      EXPECT_TRUE(reply.is_string()) << reply;  // the page parses the text itself
      envelopes.push_back(nlohmann::json::parse(reply.get<std::string>()));
    }
    return envelopes;
  }

  std::string evaluate(const std::string& script) { return test::evaluate(view_, script); }

  std::int64_t audit_rows() {
    auto state = app_.state();
    return (*state->db.lock())->one_int("SELECT count(*) FROM audit_log")->value_or(-1);
  }

  test::TempDir dir_;
  AppHandle app_{std::make_shared<test::FakePlatform>(dir_.path())};
  QuietWindow window_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* holder_ = nullptr;
};

TEST_F(WindowTest, OwnPageGetsEveryMessageAnsweredWithTheEnvelopeText) {
  webkit_web_view_load_uri(view_, "quorva://app/replies.html");
  const std::vector<nlohmann::json> envelopes = envelopes_in_title();
  ASSERT_EQ(envelopes.size(), 7u) << "the page's promises did not all settle";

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

// A name is compared whole, never cut at a lone surrogate; an argument's name or value holding one is
// refused by the argument decoding as the core refuses it from any caller.
TEST_F(WindowTest, LoneSurrogatesAreNeverCutAway) {
  webkit_web_view_load_uri(view_, "quorva://app/surrogates.html");
  const std::vector<nlohmann::json> envelopes = envelopes_in_title();
  ASSERT_EQ(envelopes.size(), 5u) << "the page's promises did not all settle";
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(envelopes[i], nlohmann::json({{"refused", kNotACommand}})) << i;
  const std::string surrogate = "the text holds a lone surrogate (a broken emoji or special character)";
  EXPECT_EQ(envelopes[3],
            nlohmann::json({{"refused", "invalid args `x\\ud800` for command `student_get`: " + surrogate}}));
  EXPECT_EQ(envelopes[4],
            nlohmann::json({{"refused", "invalid args `pin` for command `office_sign_in`: " + surrogate}}));
}

TEST_F(WindowTest, ForeignPageIsRefusedAndRunsNothing) {
  // Loaded without the navigation policy, as if it had got past it.
  const std::string page = std::string("<!doctype html><script>") + kForeignScript + "</script>";
  webkit_web_view_load_html(view_, page.c_str(), "http://localhost/");
  const std::vector<nlohmann::json> envelopes = envelopes_in_title();
  ASSERT_EQ(envelopes.size(), 2u) << "the page's promises did not all settle";
  for (const auto& envelope : envelopes)
    EXPECT_EQ(envelope, nlohmann::json({{"refused", kNotFromOfficePage}}));
  EXPECT_EQ(audit_rows(), 0);
}

TEST_F(WindowTest, WindowStaysOnItsOwnPage) {
  Traffic traffic;
  g_signal_connect(view_, "decide-policy", G_CALLBACK(note_navigation), &traffic);
  g_signal_connect(view_, "load-changed", G_CALLBACK(note_load), &traffic);
  keep_on_office_page(view_);
  load_guarded_page();

  // A page that would set the centre up under its own name if it ever loaded.
  const std::string foreign_page =
      std::string("<!doctype html><title>foreign</title><script>") + kForeignScript + "</script>";
  test::write_file(dir_ / "foreign.html", foreign_page);
  const std::string foreign = "file://" + (dir_ / "foreign.html").string();
  const std::string stolen = "http://127.0.0.1:8099/steal";
  const std::string elsewhere = "http://127.0.0.1:8099/page.html";
  struct Attempt {
    const char* name;
    std::function<void()> make;
    std::string target;
  };
  const Attempt attempts[] = {
      // (To a file WebKit refuses it itself before asking: a quorva:// page may not load local files.)
      {"location.href to another site", [&] { evaluate("location.href = '" + elsewhere + "'; 'set'"); },
       elsewhere},
      {"a form posted to another site", [&] { evaluate("document.forms[0].submit(); 'sent'"); }, stolen},
      // A file dropped on the window is loaded as the view loads any address it is given.
      {"a file dropped on the window", [&] { webkit_web_view_load_uri(view_, foreign.c_str()); }, foreign},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    traffic = {};
    attempt.make();
    ASSERT_TRUE(test::run_until([&] { return std::ranges::count(traffic.asked, attempt.target) > 0; }))
        << "the navigation never reached the policy";
    // A round trip through the page: a navigation the policy had let through would have started by now.
    EXPECT_EQ(evaluate("window.ownPage === true ? location.href : 'replaced'"), "quorva://app/guarded.html");
    EXPECT_TRUE(std::ranges::all_of(traffic.started, is_office_address)) << traffic.started.back();
    EXPECT_EQ(uri(), "quorva://app/guarded.html");
  }
  EXPECT_EQ(title(), "own page");
  EXPECT_EQ(audit_rows(), 0);
}

TEST_F(WindowTest, DownloadsAreCancelled) {
  keep_on_office_page(view_);
  load_guarded_page();
  DownloadSeen seen{.folder = dir_.path().string()};
  g_signal_connect(context_, "download-started", G_CALLBACK(note_download), &seen);
  g_autoptr(WebKitDownload) download = webkit_web_view_download_uri(view_, "quorva://app/guarded.js");
  ASSERT_TRUE(test::run_until([&] { return seen.cancelled; }))
      << (seen.started ? "started, not cancelled" : "never started");
  EXPECT_EQ(uri(), "quorva://app/guarded.html");
}

TEST(PagePolicy, OnlyTheOfficeInterfaceOrAnEmptyFrameMayLoad) {
  const std::pair<const char*, bool> cases[] = {
      {"quorva://app/index.html", true},
      {"quorva://app/index.html#settings", true},
      {"quorva://app/", true},
      {"about:blank", true},
      {"quorva://app.evil/index.html", false},
      {"quorva://app", false},
      {"quorva://other/index.html", false},
      {"file:///home/office/Downloads/page.html", false},
      {"http://127.0.0.1:8080/", false},
      {"https://example.com/", false},
      {"about:srcdoc", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(navigation_allowed(uri), allowed);
  }
}

TEST(PagePolicy, ResponsesShownOnlyWhenDisplayableAndNoAttachment) {
  struct Case {
    bool displayable;
    const char* disposition;
    bool shown;
  };
  const Case cases[] = {
      {true, "", true},
      {true, "inline", true},
      {true, "inline; filename=\"a.html\"", true},
      {true, "attachment", false},
      {true, "Attachment; filename=\"a.html\"", false},
      {true, "  attachment ;filename=a.html", false},
      {true, "attachments", true},
      {false, "", false},
      {false, "inline", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    EXPECT_EQ(response_shown(c.displayable, c.disposition), c.shown);
  }
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next)
    actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(link->data)));
  return actions;
}

TEST(ContextMenu, KeepsEditingActionsOnly) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* name;
    std::vector<WebKitContextMenuAction> given;
    std::vector<WebKitContextMenuAction> kept;
  };
  const Case cases[] = {
      {"a link in a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"a misspelt word",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_CUT}},
      {"the page itself",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : c.given)
      webkit_context_menu_append(menu, action == kSeparator
                                           ? webkit_context_menu_item_new_separator()
                                           : webkit_context_menu_item_new_from_stock_action(action));
    keep_editing_actions(menu);
    EXPECT_EQ(actions_of(menu), c.kept);
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace quorva
