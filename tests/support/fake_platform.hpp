#pragma once
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "platform/platform_linux.hpp"

namespace quorva::test {

// A platform inside one test folder, with knobs to play another user or make a facility fail.
class FakePlatform : public platform::Platform {
 public:
  // What unprotect says about a blob of another user, or a damaged one.
  static constexpr const char* kForeignSeal = "fake: sealed for another user, or damaged";

  explicit FakePlatform(std::filesystem::path root_folder) : root(std::move(root_folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(root / "Desktop", ignored);
    std::filesystem::create_directories(root / "Downloads", ignored);
  }

  std::filesystem::path root;
  // The user a seal is tied to; change it to play another user.
  std::string user = "office";
  // same_entry compares letter-case-blind, as on Windows.
  bool case_insensitive = false;
  // What shell_open answers, and the targets it was given.
  bool shell_open_result = true;
  std::vector<std::string> opened;
  // Each shortcut written, with the name it shows.
  struct Shortcut {
    std::filesystem::path link;
    std::filesystem::path target;
    std::string name;
  };
  std::vector<Shortcut> shortcuts;
  // When set, the facility fails with this text.
  std::optional<std::string> app_data_error;
  std::optional<std::string> random_error;
  std::optional<std::string> protect_error;
  std::optional<std::string> desktop_error;
  std::optional<std::string> executable_error;
  // installed_program names a program that is not there, as when the reader was not installed.
  bool programs_missing = false;
  // installed_program gives this program beside the tests, whatever is asked for (quorva-test-child
  // in place of the workbook reader).
  std::optional<std::string> program_instead;
  std::optional<std::string> shortcut_error;
  // What the backups find: a Google Drive folder and the removable drives plugged in.
  std::optional<std::filesystem::path> google_drive;
  std::vector<std::filesystem::path> removable;
  std::optional<std::string> downloads_error;
  std::optional<std::string> memory_file_error;
  // What the LAN-address lister and the adapter query answer; none at first.
  platform::LanListing lan;
  std::optional<std::string> lan_error;
  std::vector<platform::AdapterDetails> adapters;
  int adapter_queries = 0;
  // Whether a handler is registered for a URL scheme, and the schemes asked about.
  bool url_handler = true;
  std::vector<std::string> handler_queries;
  // The operating system the platform says it is.
  std::string operating_system = "linux";

  std::expected<std::filesystem::path, std::string> app_data_root() override {
    if (app_data_error) return std::unexpected(*app_data_error);
    return root / "appdata";
  }

  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    if (random_error) return std::unexpected(*random_error);
    while (!out.empty()) {
      ssize_t got = ::getrandom(out.data(), out.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(std::generic_category().message(errno));
      out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
  }

  // "fake-seal:" user "\n", the bytes XOR 0x5A, then a check byte over them.
  std::expected<std::vector<std::uint8_t>, std::string> protect(
      std::span<const std::uint8_t> plain) override {
    if (protect_error) return std::unexpected(*protect_error);
    std::string head = seal_head();
    std::vector<std::uint8_t> sealed(head.begin(), head.end());
    for (std::uint8_t byte : plain)
      sealed.push_back(byte ^ 0x5A);
    sealed.push_back(check_byte(plain));
    return sealed;
  }

  std::expected<std::vector<std::uint8_t>, std::string> unprotect(
      std::span<const std::uint8_t> sealed) override {
    std::string head = seal_head();
    if (sealed.size() < head.size() + 1 || !std::equal(head.begin(), head.end(), sealed.begin()))
      return std::unexpected(kForeignSeal);
    std::vector<std::uint8_t> plain;
    for (std::size_t i = head.size(); i + 1 < sealed.size(); ++i)
      plain.push_back(sealed[i] ^ 0x5A);
    if (sealed.back() != check_byte(plain)) return std::unexpected(kForeignSeal);
    return plain;
  }

  std::expected<std::filesystem::path, std::string> desktop_dir() override {
    if (desktop_error) return std::unexpected(*desktop_error);
    return root / "Desktop";
  }

  std::expected<std::filesystem::path, std::string> downloads_dir() override {
    if (downloads_error) return std::unexpected(*downloads_error);
    return root / "Downloads";
  }

  std::expected<std::filesystem::path, std::string> executable_path() override {
    if (executable_error) return std::unexpected(*executable_error);
    return root / "bin" / "quorva";
  }

  std::optional<std::filesystem::path> installed_program(std::string_view name) override {
    if (programs_missing) return root / "bin" / name;
    return platform::program_beside_self(program_instead.value_or(std::string(name)));
  }

  std::expected<void, std::string> write_shortcut(const std::filesystem::path& link,
                                                  const std::filesystem::path& target,
                                                  std::string_view name) override {
    if (shortcut_error) return std::unexpected(*shortcut_error);
    std::ofstream out(link, std::ios::binary | std::ios::trunc);
    out << target.string();
    if (!out.flush()) return std::unexpected("fake: couldn't write " + link.string());
    shortcuts.push_back({link, target, std::string(name)});
    return {};
  }

  bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return comparable(a) == comparable(b);
  }

  bool shell_open(std::string_view target) override {
    opened.emplace_back(target);
    return shell_open_result;
  }

  std::optional<std::filesystem::path> find_google_drive() override { return google_drive; }
  std::vector<std::filesystem::path> removable_drives() override { return removable; }
  // ---- the import's calls: the real memory file, since the libraries need a path that opens.
  std::expected<std::unique_ptr<platform::MemoryFile>, std::string> memory_file(
      std::span<const std::uint8_t> content) override {
    if (memory_file_error) return std::unexpected(*memory_file_error);
    return platform::open_memory_file(content);
  }

  std::expected<platform::LanListing, std::string> lan_listing() override {
    if (lan_error) return std::unexpected(*lan_error);
    return lan;
  }

  std::vector<platform::AdapterDetails> adapter_details() override {
    ++adapter_queries;
    return adapters;
  }

  bool has_url_handler(std::string_view scheme) override {
    handler_queries.emplace_back(scheme);
    return url_handler;
  }

  std::string_view system_name() override { return operating_system; }

 private:
  std::string seal_head() const { return "fake-seal:" + user + "\n"; }

  static std::uint8_t check_byte(std::span<const std::uint8_t> plain) {
    std::uint8_t check = static_cast<std::uint8_t>(plain.size());
    for (std::uint8_t byte : plain)
      check = static_cast<std::uint8_t>((check << 1 | check >> 7) ^ byte);
    return check;
  }

  std::string comparable(const std::filesystem::path& path) const {
    std::string text = path.lexically_normal().string();
    if (case_insensitive)
      std::transform(text.begin(), text.end(), text.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }
};

}  // namespace quorva::test
