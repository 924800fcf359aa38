// The backup commands: backup_password, backup_now, backup_page, backup_folder, backup_inspect and
// backup_restore.
#include <system_error>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "backup/backup_keys.hpp"
#include "backup/backup_records.hpp"
#include "backup/export.hpp"
#include "backup/restore.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "commands/call.hpp"
#include "platform/platform.hpp"

namespace quorva::commands {
namespace {

namespace fs = std::filesystem;

// The length rule counts with char_count(password), not the string's byte size.
constexpr std::size_t kShortestPassword = 8;

AppError failed(std::string message) {
  return AppError::failed(std::move(message));
}

// The problems of the form, in the order current, then password or again.
std::expected<FieldErrors, AppError> password_problems(const std::optional<KeyMaterial>& material,
                                                       const std::optional<std::string>& current,
                                                       const std::string& password,
                                                       const std::string& again) {
  FieldErrors errors;
  // The current password is demanded only once key material exists; when setting the first
  // password, any current value is ignored.
  if (material) {
    if (!current || current->empty()) {
      errors.add_str("current", "Enter the current backup password.");
    } else {
      // The current password is checked by deriving its keys with the stored salt and comparing
      // public keys, since nothing secret is stored. A derivation failure ends the call with an
      // error, not a field problem.
      auto keys = derive_backup_keys(*current, material->salt);
      if (!keys) return std::unexpected(failed(keys.error()));
      if (!crypto::same_bytes(keys->public_key, material->public_key))
        errors.add_str("current", "That isn't the current backup password.");
    }
  }
  // Length is tested before matching, so a short password gets only a "password" message, and
  // "again" is checked only once the length is fine.
  if (char_count(password) < kShortestPassword)
    errors.add_str("password", "Use at least 8 characters. A short sentence is easy to remember.");
  else if (password != again)
    errors.add_str("again", "The two passwords don't match.");
  return errors;
}

std::expected<void, AppError> backup_password(AppState& state, platform::Platform& platform,
                                              const std::optional<std::string>& current,
                                              const std::string& password, const std::string& again) {
  TRY(require_owner(state, "set the backup password"));
  // The database lock is held from reading the old key material to saving the new, so no other
  // change can land in between.
  auto db = state.db.lock();
  std::optional<KeyMaterial> material = TRY(backup_key_material(**db));
  FieldErrors problems = TRY(password_problems(material, current, password, again));
  if (!problems.empty()) return std::unexpected(problems.to_error());
  // A fresh random salt is made on every set or change, so the same password yields a different
  // key pair each time.
  BackupSalt salt{};
  if (auto filled = platform.random_bytes(salt); !filled)
    return std::unexpected(failed("Couldn't make a random key: " + filled.error()));
  auto keys = derive_backup_keys(password, salt);
  if (!keys) return std::unexpected(failed(keys.error()));
  // Only the public key and the salt are saved; sealing a backup needs only the public key, so the
  // private key is wiped here.
  keys->secret.wipe();
  // material.has_value() chooses the audit row: a change when a password already existed, a first
  // set otherwise.
  TRY(save_backup_key_tx(**db, keys->public_key, salt, material.has_value()));
  return {};
}

std::expected<BackupRun, AppError> backup_now(AppState& state, platform::Platform& platform) {
  TRY(require_owner(state, "make a backup"));
  const std::time_t now = now_seconds();
  std::vector<Destination> destinations;
  // export_snapshot_mutex is taken before the database lock and held until the snapshot has been
  // exported.
  std::unique_lock exporting(export_snapshot_mutex());
  std::optional<ExportSnapshot> snapshot;
  {
    // The database lock covers only the centre name, the destination list and opening the
    // snapshot, whose transaction fixes what the export sees.
    auto db = state.db.lock();
    const std::string centre = TRY(backup_centre_name(**db));
    destinations = backup_destinations(platform, state.data_dir, centre);
    snapshot.emplace(TRY(snapshot_of_live(platform, state.data_dir)));
  }
  // The export reads the snapshot and sealing needs no database, so the lock is not held for either.
  std::optional<ExportedImage> exported = TRY(snapshot->export_image(now));
  // Dropping the snapshot closes its connection; the mutex is then released before sealing and
  // writing, which need neither.
  snapshot.reset();
  exporting.unlock();
  // The export gives nothing when no backup password is set.
  if (!exported) return std::unexpected(failed("Set the backup password first."));
  SealedBackup sealed = TRY(seal_export(*exported, platform));
  // The plain image is freed once sealed, so it isn't kept in memory while the files are written.
  exported.reset();
  return write_backups(state.data_dir, destinations, sealed, now, true);
}

std::expected<BackupPage, AppError> backup_page(AppState& state, platform::Platform& platform) {
  TRY(require_owner(state, "see backups"));
  auto db = state.db.lock();
  BackupPage page;
  // This is true only when both settings rows exist and parse as hex.
  page.has_password = TRY(backup_key_material(**db)).has_value();
  const std::string centre = TRY(backup_centre_name(**db));
  page.destinations = backup_destinations(platform, state.data_dir, centre);
  page.folder = load_backup_config(state.data_dir).folder;
  // The detected Google Drive is reported even when the owner has chosen another folder.
  if (auto drive = platform.find_google_drive()) page.drive_found = path_text(*drive);
  return page;
}

bool is_folder(const std::string& text) {
  std::error_code ec;
  // A text with an embedded NUL is refused before a path is built from it. The error_code overload
  // makes an unreadable location count as not a folder instead of throwing.
  return text.find('\0') == std::string::npos && fs::is_directory(fs::path(text), ec);
}

std::expected<void, AppError> backup_folder(AppState& state, const std::optional<std::string>& folder) {
  TRY(require_owner(state, "change where backups go"));
  BackupConfig config;
  // An absent, empty or all-whitespace folder saves a null choice, which sends the Drive
  // destination back to Google Drive detection.
  if (const std::string chosen(folder ? trim_white(*folder) : std::string_view()); !chosen.empty()) {
    if (!is_folder(chosen))
      return std::unexpected(AppError::invalid({Problem{"folder", "That folder doesn't exist on this PC."}}));
    config.folder = chosen;
  }
  if (auto saved = save_backup_config(state.data_dir, config); !saved)
    return std::unexpected(failed("Couldn't save the backup folder: " + saved.error()));
  return {};
}

std::expected<Header, AppError> backup_inspect(AppState& state, std::string_view data) {
  // Inspecting a backup is gated by the same check as restoring one.
  TRY(allow_restore(state));
  return inspect_backup(data);
}

CallResult backup_password_cmd(Call& call) {
  auto current = TRY(call.opt_text("current"));
  auto password = TRY(call.text("password"));
  auto again = TRY(call.text("again"));
  TRY(backup_password(call.state(), call.app().platform(), current, password, again));
  return no_result();
}

CallResult backup_now_cmd(Call& call) {
  return to_json(TRY(backup_now(call.state(), call.app().platform())));
}

CallResult backup_page_cmd(Call& call) {
  return to_json(TRY(backup_page(call.state(), call.app().platform())));
}

CallResult backup_folder_cmd(Call& call) {
  auto folder = TRY(call.opt_text("folder"));
  TRY(backup_folder(call.state(), folder));
  return no_result();
}

// The file arrives as one long data URL; it is read where the arguments hold it, never copied.
CallResult backup_inspect_cmd(Call& call) {
  auto data = TRY(call.text_view("data"));
  return to_json(TRY(backup_inspect(call.state(), data)));
}

CallResult backup_restore_cmd(Call& call) {
  auto data = TRY(call.text_view("data"));
  auto password = TRY(call.text_view("password"));
  // The restore permission is checked after all arguments are read and before anything is decoded.
  TRY(allow_restore(call.state()));
  return to_json(TRY(restore_backup(call.state(), call.app().platform(), call.window(), data, password)));
}

// These are the command names the interface calls, each mapped to its handler; backup_commands
// hands them out as a span.
const CommandRow kBackupCommands[] = {
    {"backup_password", backup_password_cmd}, {"backup_now", backup_now_cmd},
    {"backup_page", backup_page_cmd},         {"backup_folder", backup_folder_cmd},
    {"backup_inspect", backup_inspect_cmd},   {"backup_restore", backup_restore_cmd},
};

}  // namespace

std::span<const CommandRow> backup_commands() {
  return kBackupCommands;
}

}  // namespace quorva::commands
