#include "shell/main_window.hpp"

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

void set_minimum_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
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
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

void MainWindow::destroy() {
  gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace quorva
