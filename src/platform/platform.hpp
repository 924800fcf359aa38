// platform: the operating system behind one small interface, so that tests can put fakes in its place.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorva::platform {

// A file held in memory only, for what reads or writes files by path alone (libxlsxwriter, the
// workbook reader program): what it holds never reaches a disk. It is gone when the object is destroyed.
class MemoryFile {
 public:
  virtual ~MemoryFile() = default;
  // A path that opens this very file, for reading or writing, while the object lives.
  virtual const std::filesystem::path& path() const = 0;
  // The whole content as it is now.
  virtual std::expected<std::vector<std::uint8_t>, std::string> content() const = 0;
};

// The PC's IPv4 addresses as the LAN-address lister gives them.
struct LanListing {
  // The address of an adapter that carries the default route, when there is one.
  std::optional<std::string> local_ip;
  // (interface name, dotted IPv4 address) of every interface, in the lister's order.
  std::vector<std::pair<std::string, std::string>> interfaces;
};

// What the system knows of one network adapter that is up.
struct AdapterDetails {
  std::string name;  // the connection's name, as Wi-Fi or eth0
  std::string ip;    // its first IPv4 address that is neither loopback nor link-local
  std::optional<std::string> gateway;
  std::string mac;  // upper-case hex bytes joined by "-"; empty when there is none
  bool wireless = false;
  std::string category = "unknown";    // "public", "private", "domain" or "unknown"
  std::optional<std::string> network;  // the network's name, when the system gives one
};

// The operating-system facilities the core calls. The system was designed for Windows; on Linux each
// facility has a small stand-in (platform_linux.cpp). Tests hand in a fake through the same interface.
// Errors are the operating system's own message texts.
class Platform {
 public:
  virtual ~Platform() = default;

  // The user's application-data folder, the parent of the data folder.
  virtual std::expected<std::filesystem::path, std::string> app_data_root() = 0;
  // Fills the buffer from the cryptographic random source.
  virtual std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) = 0;
  // Seals bytes so that only this user on this machine can open them again (db.key).
  virtual std::expected<std::vector<std::uint8_t>, std::string> protect(
      std::span<const std::uint8_t> plain) = 0;
  // Opens bytes sealed by protect; fails for bytes sealed by another user or machine, or damaged.
  virtual std::expected<std::vector<std::uint8_t>, std::string> unprotect(
      std::span<const std::uint8_t> sealed) = 0;
  // The user's Desktop folder.
  virtual std::expected<std::filesystem::path, std::string> desktop_dir() = 0;
  // The user's Downloads folder; made when missing, as the Windows known folder always exists.
  virtual std::expected<std::filesystem::path, std::string> downloads_dir() = 0;
  // The running program's own executable file.
  virtual std::expected<std::filesystem::path, std::string> executable_path() = 0;
  // A program installed beside the running program's executable (the workbook reader), never one found
  // through PATH or the environment; nothing when the executable can't be found.
  virtual std::optional<std::filesystem::path> installed_program(std::string_view name) = 0;
  // Writes a shortcut at link, shown as name, that starts target, replacing any file there, atomically.
  virtual std::expected<void, std::string> write_shortcut(const std::filesystem::path& link,
                                                          const std::filesystem::path& target,
                                                          std::string_view name) = 0;
  // True when both paths name the same directory entry (links are not followed): on a file system
  // that ignores letter case, "A.desktop" and "a.desktop" are one file.
  virtual bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
  // Opens a file or link with the handler registered for it, without waiting; false when it can't.
  virtual bool shell_open(std::string_view target) = 0;

  // Backup destinations.
  // The Google Drive for desktop "My Drive" folder, when there is one.
  virtual std::optional<std::filesystem::path> find_google_drive() = 0;
  // The roots of the removable drives plugged in whose folder can be listed, in the order of their paths.
  virtual std::vector<std::filesystem::path> removable_drives() = 0;
  // ---- the import's calls
  // A memory file holding a copy of the content given.
  virtual std::expected<std::unique_ptr<MemoryFile>, std::string> memory_file(
      std::span<const std::uint8_t> content) = 0;
  // The PC's own local IPv4 address and every interface's addresses.
  virtual std::expected<LanListing, std::string> lan_listing() = 0;
  // The adapters that are up, with their gateway, hardware address, medium and network; a failing
  // query gives fewer details, never an error.
  virtual std::vector<AdapterDetails> adapter_details() = 0;
  // True when an application is registered for links of the URL scheme (as "whatsapp"); a lookup that
  // fails or takes too long counts as none.
  virtual bool has_url_handler(std::string_view scheme) = 0;
  // The operating system as the office interface names it: "windows" or "linux".
  virtual std::string_view system_name() = 0;
};

// How the file name of a desktop shortcut ends on the system the program was built for.
std::string_view shortcut_ending();

// The platform of the machine the program runs on.
std::unique_ptr<Platform> make_native_platform();

}  // namespace quorva::platform
