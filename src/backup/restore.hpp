#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "backup/sealed_file.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Reading a chosen backup file for the restore dialog, and restoring the database from one.
namespace quorva {

struct AppState;
class Window;
namespace platform {
class Platform;
}

// The answer of a restore: the file's header and the path the old database was set aside under.
struct RestoreResult {
  Header header;
  std::string kept;
};

// Anyone on a PC whose centre is not set up yet (a new PC receiving its data), otherwise the owner.
[[nodiscard]] std::expected<void, AppError> allow_restore(AppState& state);
// The header of a file sent as a data URL; nothing is decrypted or changed. The caller checked access.
[[nodiscard]] std::expected<Header, AppError> inspect_backup(std::string_view data);
// Replaces the live database with the one in the file, opened with the backup password of its time,
// encrypted again with this PC's key and given its audit row (the restorer named in its detail) before
// it goes live; then titles the window after the restored centre and signs everybody out. A failure
// leaves the live data and no restoring file; one that leaves no data open at all sets the state's
// restart_needed to its message. The caller checked access.
[[nodiscard]] std::expected<RestoreResult, AppError> restore_backup(AppState& state,
                                                                    platform::Platform& platform,
                                                                    Window* window, std::string_view data,
                                                                    std::string_view password);
// The audit row "backup.restore" with its detail, in a transaction of its own, credited to nobody.
[[nodiscard]] std::expected<void, DbError> audit_restore_tx(db::Db& db, std::string_view detail);

}  // namespace quorva
