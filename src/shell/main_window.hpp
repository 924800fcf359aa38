// shell: the desktop window showing the office interface, handing its calls to the command layer.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "app/app.hpp"
#include "shell/shell_config.hpp"

namespace quorva {

// The one window of the program: a GTK window filled by the web view of the office interface, which
// stays on that interface (page_policy.hpp) and offers editing actions only in its context menu.
class MainWindow final : public Window {
 public:
  // Builds and shows the window; GTK must be initialised, and this thread becomes the window's thread.
  explicit MainWindow(const ShellConfig& config);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // Safe from any thread: from another thread the change waits for the window's main loop.
  void set_title(const std::string& title) override;
  // Starts loading the page at uri.
  void load(const char* uri);
  // Makes closing the window end the main loop.
  void quit_on_close();
  // Closes the window now, unless it is closed already.
  void destroy();
  // The web view that shows the office interface.
  WebKitWebView* view() const { return view_; }

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
  std::thread::id gtk_thread_;
  bool closed_ = false;
};

}  // namespace quorva
