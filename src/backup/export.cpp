#include "backup/export.hpp"

#include <sqlite3.h>

#include "app/centre.hpp"
#include "base/clock.hpp"
#include "store/memory_db.hpp"

namespace quorva {
namespace {

// One integer of a statement that must not stay in the connection's cache: a cached statement on the
// attached schema would keep it from being detached.
std::expected<std::int64_t, DbError> uncached_int(sqlite3* handle, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  const std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return std::unexpected(DbError::sql(sqlite3_errmsg(handle)));
  return value;
}

// The attached schema "plain" copied page by page into a memory file. Both ends are unencrypted: the
// backup interface between a plain and an encrypted database would corrupt it.
std::expected<std::vector<std::uint8_t>, DbError> read_out_plain(db::Db& live) {
  auto pages = uncached_int(live.raw(), "PRAGMA plain.page_count");
  if (!pages) return std::unexpected(pages.error());
  auto page_size = uncached_int(live.raw(), "PRAGMA plain.page_size");
  if (!page_size) return std::unexpected(page_size.error());
  auto memory = db::MemoryDatabase::create();
  if (!memory) return std::unexpected(memory.error());
  memory->reserve(static_cast<std::size_t>(*pages * *page_size));
  sqlite3* target = memory->db().raw();
  sqlite3_backup* copy = sqlite3_backup_init(target, "main", live.raw(), "plain");
  if (copy == nullptr) return std::unexpected(DbError::sql(sqlite3_errmsg(target)));
  const int stepped = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK)
    return std::unexpected(
        DbError::sql(finished != SQLITE_OK ? sqlite3_errmsg(target) : sqlite3_errstr(stepped)));
  return std::move(*memory).take_image();
}

std::expected<std::vector<std::uint8_t>, DbError> export_into_plain(db::Db& live) {
  if (auto r = live.exec("SELECT sqlcipher_export('plain');"); !r) return std::unexpected(r.error());
  // The export leaves user_version behind.
  auto version = live.user_version();
  if (!version) return std::unexpected(version.error());
  if (auto r = live.exec("PRAGMA plain.user_version = " + std::to_string(*version) + ";"); !r)
    return std::unexpected(r.error());
  return read_out_plain(live);
}

// Attach, export, detach: the detach runs on every path once the attach succeeded, and its failure
// wins over the export's.
std::expected<std::vector<std::uint8_t>, DbError> plain_image(db::Db& live) {
  if (auto r = live.exec("ATTACH DATABASE ':memory:' AS plain KEY '';"); !r)
    return std::unexpected(r.error());
  auto image = export_into_plain(live);
  if (auto r = live.exec("DETACH DATABASE plain;"); !r) return std::unexpected(r.error());
  return image;
}

}  // namespace

std::expected<std::optional<ExportedImage>, AppError> export_image(db::Db& db, std::time_t now) {
  auto key = backup_key_material(db);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::nullopt;
  auto image = plain_image(db);
  if (!image) return std::unexpected(AppError::from(image.error()));
  auto centre = load_centre(db);
  if (!centre) return std::unexpected(AppError::from(centre.error()));
  auto schema = db.user_version();
  if (!schema) return std::unexpected(AppError::from(schema.error()));
  Header header{*centre ? (*centre)->name : std::string(), local_text(now, kMomentFormat), *schema,
                image->size()};
  return ExportedImage{std::move(*image), std::move(header), **key};
}

std::expected<SealedBackup, AppError> seal_export(const ExportedImage& exported, platform::Platform& random) {
  return seal_image(exported.image, exported.header, exported.key, random);
}

std::expected<std::optional<SealedBackup>, AppError> export_backup(db::Db& db, std::time_t now,
                                                                   platform::Platform& random) {
  auto exported = export_image(db, now);
  if (!exported) return std::unexpected(exported.error());
  if (!*exported) return std::nullopt;
  auto sealed = seal_export(**exported, random);
  if (!sealed) return std::unexpected(sealed.error());
  return std::optional<SealedBackup>(std::move(*sealed));
}

}  // namespace quorva
