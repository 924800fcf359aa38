#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "store/db.hpp"

// Where backups go (a cloud-synced folder, each removable drive, this PC) and the two small files in
// the data folder: backup.json (the owner's folder choice) and backup-state.json (the last result of
// each destination folder). Missing or damaged files read as empty; nothing here fails.
namespace quorva {

namespace platform {
class Platform;
}

inline constexpr std::string_view kBackupConfigFile = "backup.json";
inline constexpr std::string_view kBackupStateFile = "backup-state.json";
inline constexpr std::string_view kThisPcFolder = "backups";

enum class BackupPlace { Drive, PenDrive, ThisPc };

// "drive", "penDrive" or "thisPc".
std::string_view place_text(BackupPlace place);

// The result of the last attempt at one destination folder.
struct Last {
  std::optional<std::string> at;  // "%Y-%m-%dT%H:%M:%S", local time
  std::optional<std::string> hash;
  std::optional<std::string> file;
  std::optional<std::string> error;
  bool operator==(const Last&) const = default;
};

// The stored results by destination folder text.
using BackupState = std::map<std::string, Last>;

// One place to write to, built afresh at every listing.
struct Destination {
  BackupPlace place;
  std::string root;    // as text, U+FFFD for what can't be shown
  std::string folder;  // as text: the key of its stored result
  std::filesystem::path folder_path;
  Last last;
};

// The owner's choice in backup.json.
struct BackupConfig {
  std::optional<std::string> folder;
};

// Drive (the chosen folder, else Google Drive, else none), each removable drive, then This PC.
std::vector<Destination> backup_destinations(platform::Platform& platform,
                                             const std::filesystem::path& data_dir,
                                             std::string_view centre_name);
// root / "Quorva backups" / the centre's name made safe for a file name ("Quorva" when empty).
std::filesystem::path backup_folder_in(std::string_view centre_name, const std::filesystem::path& root);
// Appends a destination with the stored result of its folder (an exact match of the folder text).
void make_destination(std::vector<Destination>& list, const BackupState& state, BackupPlace place,
                      const std::filesystem::path& root, const std::filesystem::path& folder);
BackupConfig load_backup_config(const std::filesystem::path& data_dir);
BackupState load_backup_state(const std::filesystem::path& data_dir);
// Writes backup.json whole and durably; the error is the operating system's text.
[[nodiscard]] std::expected<void, std::string> save_backup_config(const std::filesystem::path& data_dir,
                                                                  const BackupConfig& config);
// The name either file is written under before it replaces the old one, such as backup-state.json.tmp.
std::filesystem::path json_temp_path(const std::filesystem::path& path);
// Writes backup-state.json whole and durably, keys in byte order.
[[nodiscard]] std::expected<void, std::string> save_backup_state(const std::filesystem::path& data_dir,
                                                                 const BackupState& state);
// The centre's name for folder names: empty before the centre is set up.
[[nodiscard]] std::expected<std::string, AppError> backup_centre_name(db::Db& db);
// A path as text for the interface and the state file: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorva
