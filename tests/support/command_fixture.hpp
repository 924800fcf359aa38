#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/auth.hpp"
#include "app/session.hpp"
#include "base/clock.hpp"
#include "dispatch/dispatch.hpp"
#include "startup/startup.hpp"
#include "store/audit.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva::test {

// 06:00 UTC on the day, a moment to stand the clock at.
inline std::time_t six_utc_on(Date date) {
  return std::chrono::system_clock::to_time_t(std::chrono::sys_days{date} + std::chrono::hours{6});
}

// A window that remembers its titles.
class RecordingWindow : public Window {
 public:
  void set_title(const std::string& title) override { titles.push_back(title); }
  std::vector<std::string> titles;
};

// A started program without its window and workers, reached through the command dispatcher.
class CommandFixture : public ::testing::Test {
 protected:
  // With a moment (seconds since the epoch), the clock stands there for the whole test.
  explicit CommandFixture(std::optional<std::time_t> clock_at = std::nullopt) : clock_at_(clock_at) {}
  void SetUp() override {
    if (clock_at_) set_test_clock(*clock_at_);
    ASSERT_TRUE(app_setup(app_, &window_, Workers::Off));
    state_ = app_.state();
  }
  void TearDown() override {
    set_current_staff(std::nullopt);
    set_test_clock(std::nullopt);
  }

  // The envelope the page receives: {"ok":...}, {"err":...} or {"refused":"..."}.
  std::string call(std::string_view name, std::string_view payload = "{}") {
    return answer_envelope(answer_call({name, payload, &app_, &window_}));
  }
  db::Db& db() { return **state_->db.lock(); }  // only while no command runs
  std::int64_t count(const std::string& sql) { return db().one_int(sql)->value_or(-1); }

  // The centre set up, an owner "Asha" (PIN 2580) signed in.
  void set_up_centre_and_owner() {
    ASSERT_EQ(
        call(
            "save_centre",
            R"({"profile":{"name":"Bright Future","address":"Kochi","phone":"0484 2345678","accent":"#3D3BF3"}})")
            .substr(0, 6),
        "{\"ok\":");
    ASSERT_EQ(call("owner_create",
                   R"({"owner":{"name":"Asha","phone":"98470 12345","pin":"2580","pinAgain":"2580"}})"),
              R"({"ok":{"id":1,"name":"Asha","role":"owner"}})");
  }
  // An office staff member with a PIN, stored directly.
  std::int64_t add_office_staff(const std::string& name, const std::string& pin) {
    std::string hash = hash_pin(*platform_, pin);
    EXPECT_TRUE(
        db().run("INSERT INTO staff (name, access_role, pin_hash) VALUES (?1, 'office', ?2)", name, hash));
    return db().last_insert_rowid();
  }

  std::optional<std::time_t> clock_at_;
  TempDir dir_;
  std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>(dir_.path());
  AppHandle app_{platform_};
  RecordingWindow window_;
  std::shared_ptr<AppState> state_;
};

}  // namespace quorva::test
