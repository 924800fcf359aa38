#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "shell/closing_signals.hpp"
#include "shell/command_bridge.hpp"
#include "shell/main_window.hpp"
#include "shell/office_scheme.hpp"
#include "shell/page_policy.hpp"
#include "shell/painting_choice.hpp"
#include "shell/shell_config.hpp"
#include "startup/startup.hpp"

namespace {

using quorva::kClosingSignals;

int fail(std::string_view reason) {
  std::fprintf(stderr, "error while running Quorva: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return 1;
}

// A closing signal closes the window, as the user would, so that the program ends the same way.
gboolean close_on_signal(gpointer window) {
  static_cast<quorva::MainWindow*>(window)->destroy();
  return G_SOURCE_CONTINUE;
}

gboolean close_message_on_signal(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;
}

// Started from the desktop, nobody sees standard error: the start-up message shows in a small window
// too, until the person closes it, or a closing signal does as the person would.
void show_start_failure(const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quorva");
  std::vector<guint> sources;
  for (int signal : kClosingSignals)
    sources.push_back(g_unix_signal_add(signal, close_message_on_signal, dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  for (guint source : sources)
    g_source_remove(source);
  gtk_widget_destroy(dialog);
}

// Creates the window, hands it to the set-up step and runs until the window is closed.
int run_shell(const quorva::ShellConfig& config) {
  // Names the window class and WebKit's own data folders; argv is never handed to GTK.
  g_set_prgname("quorva");
  if (!gtk_init_check(nullptr, nullptr)) return fail("the window system can't be started (no display?)");
  quorva::choose_webkit_painting(gdk_display_get_default());

  WebKitWebContext* context = webkit_web_context_get_default();
  // Only before the first web process starts.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  quorva::register_office_scheme(context, config);
  quorva::refuse_downloads(context);
  quorva::AppHandle app(quorva::platform::make_native_platform());
  quorva::MainWindow window(config);
  // The sources run only inside the main loop, so a signal during the set-up step waits for it.
  for (int signal : kClosingSignals)
    g_unix_signal_add(signal, close_on_signal, &window);
  // The window closes only once the main loop runs again; a workbook reader that holds it up is
  // ended first.
  const quorva::ClosingSignalWatch closing(kClosingSignals, [app]() mutable { app.begin_closing(); });
  quorva::connect_command_bridge(window.view(), app, &window);
  // The page's first command waits for the main loop, so it runs after the set-up step below.
  window.load(quorva::kOfficeStartUri);

  auto workers = quorva::app_setup(app, &window);
  if (!workers) {
    // The set-up step has written its own message; the window must not outlive it.
    window.destroy();
    show_start_failure(workers.error());
    return fail("the start-up step failed");
  }
  window.quit_on_close();
  gtk_main();
  quorva::app_shutdown(app, *workers);
  return 0;
}

}  // namespace

int main() {
  quorva::platform::keep_large_buffers();
  auto config = quorva::build_shell_config();
  if (!config) return fail(config.error());
  return run_shell(*config);
}
