// The office interface in the program's own window (WebKitGTK, run under Xvfb), as the program builds
// them, over a centre whose owner is signed in and a teacher whose phone waits for approval: for tests
// that use the interface as a person does, by keys, and look at what it shows.
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "shell/main_window.hpp"
#include "shell/shell_config.hpp"
#include "startup/startup.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva::test {

class OfficeWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  WebKitWebView* view() const { return window_->view(); }

  // Calls a command as the page would; its answer must be ok.
  void call(std::string_view name, std::string_view payload = "{}");
  // Runs statements on the centre's database, as seed data.
  void seed(std::string_view sql);
  // Opens the interface at hash (the dashboard by default) and waits until the page shows area.
  void open(const std::string& area, const std::string& hash = "#dashboard");
  // Sizes the window's page to width × height and waits until the page has that room.
  void resize(int width, int height);

  std::string evaluate(const std::string& script);
  // Waits until the page's condition holds.
  void wait_for(const std::string& condition);
  // Holds the page's answers to cmd until window.letGo().
  void hold_answers(std::string_view cmd);
  std::string count_sent(std::string_view cmd);

  // A key pressed and let go in the window, as GTK hands it on from the keyboard; returns once the
  // page has taken it.
  void press(guint key);
  void type(std::string_view digits);
  // The mouse's first button pressed and let go at x, y of the page, as GTK hands it on; returns once
  // the page has taken it.
  void click(double x, double y);

  inline static ShellConfig config_;
  TempDir dir_;
  AppHandle app_{std::make_shared<FakePlatform>(dir_.path())};
  std::unique_ptr<MainWindow> window_;
  std::optional<RunningWorkers> workers_;
};

}  // namespace quorva::test
