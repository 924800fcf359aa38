#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace quorva::platform {

// Where the Linux platform finds the user's folders and identity; tests point it at temporary folders.
struct LinuxPlatformConfig {
  std::filesystem::path home;
  std::filesystem::path data_home;
  std::filesystem::path config_home;
  std::filesystem::path machine_id_file;
  unsigned uid = 0;
  // Where the mounted file systems and the block devices are described.
  std::filesystem::path mountinfo_file = "/proc/self/mountinfo";
  std::filesystem::path sys_root = "/sys";

  // The running user's values: HOME, the XDG data and config folders, the machine id file, the user id.
  static LinuxPlatformConfig from_environment();
};

// The output of a program run with an argument vector (never a shell), stdin and stderr on /dev/null;
// nothing when it can't start, exits other than with 0, or is still running after the time limit
// (it is then killed).
std::optional<std::string> run_for_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds limit);

// A memory file on an anonymous memfd, reached through /proc/self/fd; shared with the tests' fakes.
std::expected<std::unique_ptr<MemoryFile>, std::string> open_memory_file(
    std::span<const std::uint8_t> content);

// The Linux stand-ins for the Windows facilities the core calls.
class LinuxPlatform : public Platform {
 public:
  explicit LinuxPlatform(LinuxPlatformConfig config) : config_(std::move(config)) {}

  std::expected<std::filesystem::path, std::string> app_data_root() override;
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override;
  std::expected<std::vector<std::uint8_t>, std::string> protect(std::span<const std::uint8_t> plain) override;
  std::expected<std::vector<std::uint8_t>, std::string> unprotect(
      std::span<const std::uint8_t> sealed) override;
  std::expected<std::filesystem::path, std::string> desktop_dir() override;
  std::expected<std::filesystem::path, std::string> downloads_dir() override;
  std::expected<std::filesystem::path, std::string> executable_path() override;
  std::optional<std::filesystem::path> installed_program(std::string_view name) override;
  std::expected<void, std::string> write_shortcut(const std::filesystem::path& link,
                                                  const std::filesystem::path& target,
                                                  std::string_view name) override;
  bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) override;
  bool shell_open(std::string_view target) override;
  std::optional<std::filesystem::path> find_google_drive() override;
  std::vector<std::filesystem::path> removable_drives() override;
  std::expected<std::unique_ptr<MemoryFile>, std::string> memory_file(
      std::span<const std::uint8_t> content) override;
  std::expected<LanListing, std::string> lan_listing() override;
  std::vector<AdapterDetails> adapter_details() override;
  bool has_url_handler(std::string_view scheme) override;
  std::string_view system_name() override { return "linux"; }

  // The per-user secret the key protection is derived from (kept outside the data folder).
  std::filesystem::path seal_secret_path() const;

 private:
  // A folder named in user-dirs.dirs under key, else home/fallback.
  std::expected<std::filesystem::path, std::string> user_dir(std::string_view key,
                                                             const char* fallback) const;

  LinuxPlatformConfig config_;
};

}  // namespace quorva::platform
