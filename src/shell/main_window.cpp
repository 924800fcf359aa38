#include "shell/main_window.hpp"

#include "shell/context_menu.hpp"
#include "shell/page_policy.hpp"

namespace quorva {
namespace {

// A title change waiting for the main loop; holds the window alive until then.
struct PendingTitle {
  GtkWindow* window;
  std::string title;
};

gboolean apply_pending_title(gpointer data) {
  auto* pending = static_cast<PendingTitle*>(data);
  gtk_window_set_title(pending->window, pending->title.c_str());
  return G_SOURCE_REMOVE;
}

void free_pending_title(gpointer data) {
  auto* pending = static_cast<PendingTitle*>(data);
  g_object_unref(pending->window);
  delete pending;
}

// The office interface uses none of these; each is a way in that nothing needs. Hyperlink auditing
// has no switch in this WebKit (its setting does nothing); the page's CSP keeps pings on its own
// origin.
void switch_off_unused_features(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
}

void set_minimum_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void note_closed(GtkWidget*, gpointer closed) {
  *static_cast<bool*>(closed) = true;
}

void quit_main_loop(GtkWidget*, gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

MainWindow::MainWindow(const ShellConfig& config)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(WEBKIT_WEB_VIEW(webkit_web_view_new())),
      gtk_thread_(std::this_thread::get_id()) {
  // GTK owns a toplevel until it is destroyed; this reference keeps set_title safe after a close.
  g_object_ref(window_);
  gtk_widget_set_name(GTK_WIDGET(window_), config.window_label.c_str());
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  set_minimum_size(window_, config.min_width, config.min_height);
  switch_off_unused_features(view_);
  keep_on_office_page(view_);
  limit_context_menu(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(note_closed), &closed_);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
  g_signal_handlers_disconnect_by_data(window_, &closed_);
  g_object_unref(window_);
}

void MainWindow::set_title(const std::string& title) {
  // GTK takes UTF-8 only; a title it can't show leaves the current one.
  if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr)) return;
  if (std::this_thread::get_id() == gtk_thread_) {
    gtk_window_set_title(window_, title.c_str());
    return;
  }
  auto* pending = new PendingTitle{GTK_WINDOW(g_object_ref(window_)), title};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, apply_pending_title, pending, free_pending_title);
}

void MainWindow::load(const char* uri) {
  webkit_web_view_load_uri(view_, uri);
}

void MainWindow::quit_on_close() {
  g_signal_connect(window_, "destroy", G_CALLBACK(quit_main_loop), nullptr);
}

void MainWindow::destroy() {
  if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace quorva
