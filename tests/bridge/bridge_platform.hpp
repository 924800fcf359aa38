#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/platform_linux.hpp"

namespace quorva::bridge {

// The real Linux platform for random bytes, key sealing and memory files (the test run points HOME and
// the XDG folders at a temporary folder), with the Desktop and Downloads inside the test's folder and
// nothing handed to other programs. The phone server's threads call it too, so what it keeps is locked.
class BridgePlatform final : public platform::LinuxPlatform {
 public:
  BridgePlatform(platform::LinuxPlatformConfig config, std::filesystem::path desktop,
                 std::filesystem::path downloads, std::optional<std::filesystem::path> network_file = {},
                 std::optional<std::string> system = {}, std::optional<std::filesystem::path> reader = {})
      : LinuxPlatform(std::move(config)),
        desktop_(std::move(desktop)),
        downloads_(std::move(downloads)),
        network_file_(std::move(network_file)),
        system_(std::move(system)),
        reader_(std::move(reader)) {}

  std::expected<std::filesystem::path, std::string> desktop_dir() override { return desktop_; }
  std::expected<std::filesystem::path, std::string> downloads_dir() override { return downloads_; }
  bool shell_open(std::string_view target) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(target);
    return true;
  }
  // Backups never go to the drives plugged into the machine the tests run on.
  std::vector<std::filesystem::path> removable_drives() override { return {}; }

  // Without a network file the bridge's PC is on no network, so the set-up pages show their offline
  // state; with one, both read it afresh at every call, so a test changes the network by rewriting it.
  std::expected<platform::LanListing, std::string> lan_listing() override;
  std::vector<platform::AdapterDetails> adapter_details() override;
  // WhatsApp counts as installed; what it would open shows at /__test/opened.
  bool has_url_handler(std::string_view) override { return true; }
  // This machine's system, unless the test makes the PC play another.
  std::string_view system_name() override { return system_ ? *system_ : LinuxPlatform::system_name(); }
  // A test may give the workbook reader's place, the one program asked for, to another program.
  std::optional<std::filesystem::path> installed_program(std::string_view name) override {
    return reader_ ? reader_ : LinuxPlatform::installed_program(name);
  }

  // Every target given to shell_open, in order.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::filesystem::path desktop_;
  std::filesystem::path downloads_;
  std::optional<std::filesystem::path> network_file_;
  std::optional<std::string> system_;
  std::optional<std::filesystem::path> reader_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// Stands in for the window: remembers the last title it was given.
class BridgeWindow final : public Window {
 public:
  void set_title(const std::string& title) override {
    std::lock_guard lock(mutex_);
    title_ = title;
  }
  std::string title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }

 private:
  mutable std::mutex mutex_;
  std::string title_{kDefaultTitle};
};

}  // namespace quorva::bridge
