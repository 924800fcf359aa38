/*
 * Works out where backups are written and keeps two small JSON files: the owner's folder choice
 * and each folder's last result. backup_destinations reads both files. It takes the chosen folder
 * or else the detected Google Drive, adds each removable drive, then the data folder's own backups
 * folder, and attaches each one's stored result by its folder text. Reads forgive everything: a
 * missing, unreadable or malformed file gives an empty config or state. Writes are pretty-printed
 * and go through write_file_durably by way of a ".tmp" sibling.
 */
#include "backup/destinations.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/centre.hpp"
#include "base/text.hpp"
#include "platform/durable_file.hpp"
#include "platform/platform.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kBackupsFolder = "Quorva backups";
constexpr std::string_view kLinkEnding = ".lnk";
constexpr std::string_view kFallbackFolder = "Quorva";

// The file parsed as JSON, or nothing when it is missing, unreadable or not JSON.
std::optional<json> read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
  json parsed = json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// A member that must be a text or null; false when it is something else.
bool read_optional_text(const json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  // A missing key and a null both leave out as it was, so both read as unset.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<Last> read_last(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Last last;
  if (!read_optional_text(value, "at", last.at) || !read_optional_text(value, "hash", last.hash) ||
      !read_optional_text(value, "file", last.file) || !read_optional_text(value, "error", last.error))
    return std::nullopt;
  return last;
}

ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

std::vector<std::uint8_t> pretty(const ordered_json& value) {
  // The replace handler turns invalid UTF-8 in a stored text into U+FFFD instead of letting dump
  // throw.
  std::string text = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::expected<void, std::string> write_json_file(const fs::path& data_dir, std::string_view name,
                                                 const ordered_json& value) {
  const fs::path path = data_dir / name;
  return platform::write_file_durably(path, json_temp_path(path), pretty(value));
}

bool ends_with_dot_or_space(const std::string& name) {
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// The shortcut's file name without its ending, cleaned again until nothing changes: a name that itself
// ends in ".lnk" would otherwise leave trailing spaces, or nothing at all, which would be the shared
// parent folder.
std::string centre_folder_name(std::string_view centre_name) {
  std::string name = shortcut_file_name(centre_name);
  // Trace, starting from "Clinic.lnk.": the trailing dot is popped, giving "Clinic.lnk". The next
  // pass strips ".lnk", giving "Clinic", and a further pass changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    if (name.ends_with(kLinkEnding)) {
      name.resize(name.size() - kLinkEnding.size());
      changed = true;
    }
    while (ends_with_dot_or_space(name)) {
      name.pop_back();
      changed = true;
    }
  }
  // A name cleaned down to nothing falls back to "Quorva", so backup_folder_in never returns the
  // shared "Quorva backups" folder itself.
  return name.empty() ? std::string(kFallbackFolder) : name;
}

}  // namespace

std::string_view place_text(BackupPlace place) {
  switch (place) {
    case BackupPlace::Drive:
      return "drive";
    case BackupPlace::PenDrive:
      return "penDrive";
    case BackupPlace::ThisPc:
      return "thisPc";
  }
  // Reached only for a value outside the three enumerators, which is reported as "thisPc".
  return "thisPc";
}

std::string path_text(const fs::path& path) {
  return valid_utf8(path.native());
}

fs::path backup_folder_in(std::string_view centre_name, const fs::path& root) {
  return root / kBackupsFolder / centre_folder_name(centre_name);
}

void make_destination(std::vector<Destination>& list, const BackupState& state, BackupPlace place,
                      const fs::path& root, const fs::path& folder) {
  std::string folder_text = path_text(folder);
  // The lookup is by exact folder text. A folder with no record gets an empty Last, and every
  // field is written as null.
  auto stored = state.find(folder_text);
  list.push_back(Destination{place, path_text(root), std::move(folder_text), folder,
                             stored == state.end() ? Last{} : stored->second});
}

std::vector<Destination> backup_destinations(platform::Platform& platform, const fs::path& data_dir,
                                             std::string_view centre_name) {
  const BackupConfig config = load_backup_config(data_dir);
  const BackupState state = load_backup_state(data_dir);
  std::vector<Destination> list;
  // A chosen folder replaces Google Drive detection entirely and is used as the root without
  // checking that it still exists.
  std::optional<fs::path> drive =
      config.folder ? std::optional<fs::path>(*config.folder) : platform.find_google_drive();
  if (drive) make_destination(list, state, BackupPlace::Drive, *drive, backup_folder_in(centre_name, *drive));
  for (const fs::path& root : platform.removable_drives())
    make_destination(list, state, BackupPlace::PenDrive, root, backup_folder_in(centre_name, root));
  const fs::path this_pc = data_dir / kThisPcFolder;
  // For This PC, root and folder are the same path, data_dir/backups, with no centre subfolder.
  make_destination(list, state, BackupPlace::ThisPc, this_pc, this_pc);
  return list;
}

BackupConfig load_backup_config(const fs::path& data_dir) {
  auto parsed = read_json(data_dir / kBackupConfigFile);
  BackupConfig config;
  // A "folder" member of the wrong type discards the whole config, just as a missing file does.
  if (!parsed || !parsed->is_object() || !read_optional_text(*parsed, "folder", config.folder)) return {};
  return config;
}

BackupState load_backup_state(const fs::path& data_dir) {
  auto parsed = read_json(data_dir / kBackupStateFile);
  if (!parsed || !parsed->is_object()) return {};
  BackupState state;
  for (const auto& [folder, value] : parsed->items()) {
    auto last = read_last(value);
    // One malformed entry discards the whole state rather than keeping the other entries.
    if (!last) return {};
    state.emplace(folder, std::move(*last));
  }
  return state;
}

std::expected<void, std::string> save_backup_config(const fs::path& data_dir, const BackupConfig& config) {
  ordered_json value = ordered_json::object();
  value["folder"] = optional_json(config.folder);
  return write_json_file(data_dir, kBackupConfigFile, value);
}

fs::path json_temp_path(const fs::path& path) {
  // The suffix is appended to the full name rather than replacing the extension, so
  // backup-state.json becomes backup-state.json.tmp.
  return fs::path(path.string() + ".tmp");
}

std::expected<void, std::string> save_backup_state(const fs::path& data_dir, const BackupState& state) {
  ordered_json value = ordered_json::object();
  // std::map iterates its keys in byte order, and ordered_json keeps insertion order, so the
  // file's keys come out sorted.
  for (const auto& [folder, last] : state) {
    ordered_json entry = ordered_json::object();
    entry["at"] = optional_json(last.at);
    entry["hash"] = optional_json(last.hash);
    entry["file"] = optional_json(last.file);
    entry["error"] = optional_json(last.error);
    value[folder] = std::move(entry);
  }
  return write_json_file(data_dir, kBackupStateFile, value);
}

std::expected<std::string, AppError> backup_centre_name(db::Db& db) {
  auto centre = load_centre(db);
  if (!centre) return std::unexpected(AppError::from(centre.error()));
  // Before the centre is set up, the name is empty.
  return *centre ? (*centre)->name : std::string();
}

}  // namespace quorva
