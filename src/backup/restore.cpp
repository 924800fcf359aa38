#include "backup/restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "app/session.hpp"
#include "backup/destinations.hpp"
#include "backup/export.hpp"
#include "backup/image_check.hpp"
#include "backup/restore_swap.hpp"
#include "base/clock.hpp"
#include "base/upload.hpp"
#include "platform/memory.hpp"
#include "store/audit.hpp"
#include "store/memory_db.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoMemoryToOpen = "Not enough memory to open the backup.";

// The file's bytes in a buffer of their own, never filled before the decoding writes it; a file too
// large for memory is told apart from one that is not base64.
std::expected<platform::LargeBuffer, AppError> read_upload(std::string_view data) {
  auto size = upload_size(data);
  if (!size) return std::unexpected(size.error());
  auto buffer = platform::LargeBuffer::allocate(*size);
  if (!buffer) return std::unexpected(AppError::failed(std::string(kNoMemoryToOpen)));
  if (auto decoded = decode_upload_into(data, buffer->bytes()); !decoded)
    return std::unexpected(decoded.error());
  return std::move(*buffer);
}

// An empty file private to this user: the engine would make it readable by everyone.
std::expected<void, AppError> create_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(
        AppError::failed("Couldn't write the restored data to " + path_text(path) + ": " + os_text(errno)));
  ::close(fd);
  return {};
}

// The restoring file is new and thrown away on any failure, so it needs no rollback journal; a cache
// the size of the live one keeps the index builds from re-reading (and re-decrypting) evicted pages.
constexpr std::string_view kRestoringPragmas =
    "PRAGMA enc.journal_mode = OFF; PRAGMA enc.cache_size = -65536;";

// One transaction for the whole copy: left to itself, the export commits (and syncs the file) after
// every table and index it makes.
std::expected<void, DbError> export_into_enc(db::Db& image, std::int64_t version) {
  if (auto r = image.exec(kRestoringPragmas); !r) return r;
  return in_transaction(image, [version](db::Db& tx) -> std::expected<void, DbError> {
    if (auto r = tx.exec("SELECT sqlcipher_export('enc');"); !r) return r;
    return tx.exec("PRAGMA enc.user_version = " + std::to_string(version) + ";");
  });
}

// The image encrypted with this PC's key into the restoring file: attached through the memory VFS,
// which passes the real path on to the data's file layer. The detach runs on every path after the attach.
std::expected<void, DbError> encrypt_into(db::Db& image, std::int64_t version, const fs::path& restoring,
                                          const Secret32& key) {
  if (auto attached = image.attach(restoring, "enc", key); !attached) return attached;
  auto exported = export_into_enc(image, version);
  if (auto r = image.exec("DETACH DATABASE enc;"); !r) return r;
  return exported;
}

// Decrypts the file in its own buffer, checks the image and writes the restoring file from it.
std::expected<Header, AppError> write_restoring(platform::LargeBuffer bytes, std::string_view password,
                                                const fs::path& restoring, const Secret32& key) {
  auto derive = [password](const BackupSalt& salt) { return derive_backup_keys(password, salt); };
  auto opened = open_backup(bytes.bytes(), derive);
  if (!opened) return std::unexpected(opened.error());
  auto image =
      db::MemoryDatabase::adopt_read_only(std::move(bytes), opened->image_offset, opened->image_size);
  if (!image) return std::unexpected(AppError::from(image.error()));
  auto version = check_backup_image(image->db());
  if (!version) return std::unexpected(version.error());
  remove_restoring_leftovers(restoring);
  if (auto made = create_private_file(restoring); !made) return std::unexpected(made.error());
  if (auto written = encrypt_into(image->db(), *version, restoring, key); !written)
    return std::unexpected(AppError::from(written.error()));
  return std::move(opened->header);
}

// The restorer is named here, not as the row's actor: their staff id may be somebody else's in the
// restored data.
std::string restore_detail(const Header& header, const std::string& kept,
                           const std::optional<OfficeUser>& restorer) {
  nlohmann::json detail = {{"createdAt", header.created_at}, {"kept", kept}};
  if (restorer) detail["restoredBy"] = restorer->name;
  return detail_text(detail);
}

// Writes the restoring file and swaps it in with its audit row, under the caller's database lock.
std::expected<RestoreResult, AppError> write_and_swap(std::unique_ptr<db::Db>& live, const fs::path& db_path,
                                                      platform::LargeBuffer bytes, std::string_view password,
                                                      const Secret32& key,
                                                      const std::optional<OfficeUser>& restorer) {
  const fs::path restoring = restoring_path(db_path);
  auto header = write_restoring(std::move(bytes), password, restoring, key);
  if (!header) return std::unexpected(header.error());
  // The row goes into the restored file before the swap: a kill then leaves the old data, or the
  // restored data with its row, never the restored data without one.
  auto audit_row = [&](db::Db& restored, const fs::path& kept) -> std::expected<void, AppError> {
    auto audited = audit_restore_tx(restored, restore_detail(*header, path_text(kept), restorer));
    if (!audited) return std::unexpected(AppError::from(audited.error()));
    return {};
  };
  auto kept = swap_in_restored(live, db_path, restoring, key, now_seconds(), audit_row);
  if (!kept) return std::unexpected(kept.error());
  return RestoreResult{std::move(*header), path_text(*kept)};
}

void title_after_centre(db::Db& db, Window* window) {
  if (window == nullptr) return;
  auto centre = load_centre(db);
  if (centre && *centre) window->set_title((*centre)->name);
}

}  // namespace

std::expected<void, AppError> allow_restore(AppState& state) {
  return require_owner_once_set_up(state, "restore a backup");
}

std::expected<Header, AppError> inspect_backup(std::string_view data) {
  auto upload = CheckedUpload::check(data);
  if (!upload) return std::unexpected(upload.error());
  // Only the bytes up to the header's end are decoded: the image needs no room here, though a header
  // claimed as long as the file still does.
  try {
    const std::vector<std::uint8_t> first =
        upload->first(backup_header_end(upload->first(kPrefixBeforeHeader)));
    return read_backup_header(first, upload->size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(AppError::failed(std::string(kNoMemoryToOpen)));
  }
}

std::expected<void, DbError> audit_restore_tx(db::Db& db, std::string_view detail) {
  return in_transaction(db, [&](db::Db& tx) { return audit_uncredited(tx, "backup.restore", detail); });
}

std::expected<RestoreResult, AppError> restore_backup(AppState& state, platform::Platform& platform,
                                                      Window* window, std::string_view data,
                                                      std::string_view password) {
  auto bytes = read_upload(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto key = load_pc_key(platform, state.data_dir);
  if (!key) return std::unexpected(key.error());
  const fs::path db_path = state.data_dir / kDatabaseFile;
  const std::optional<OfficeUser> restorer = current_user(state);
  RestoreResult result;
  {
    // A backup's snapshot would keep the checkpoint before the swap from emptying the log.
    std::lock_guard no_export(export_snapshot_mutex());
    auto live = state.db.lock();
    auto restored = write_and_swap(*live, db_path, std::move(*bytes), password, *key, restorer);
    // A whole copy of the data must not stay behind a failure; after a success the name is free.
    remove_restoring_leftovers(restoring_path(db_path));
    if (!restored) {
      if (holds_no_data(**live)) *state.restart_needed.lock() = restored.error().message();
      return std::unexpected(restored.error());
    }
    result = std::move(*restored);
    title_after_centre(**live, window);
  }
  set_user(state, std::nullopt);
  return result;
}

}  // namespace quorva
