#include "backup/export.hpp"

#include <sqlite3.h>

#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "base/clock.hpp"
#include "store/key_file.hpp"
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

// The export leaves user_version behind.
std::expected<void, DbError> copy_into_plain(db::Db& db) {
  if (auto r = db.exec("SELECT sqlcipher_export('plain');"); !r) return r;
  auto version = db.user_version();
  if (!version) return std::unexpected(version.error());
  return db.exec("PRAGMA plain.user_version = " + std::to_string(*version) + ";");
}

constexpr std::string_view kAttachPlain = "ATTACH DATABASE ':memory:' AS plain KEY '';";

// Attach, export, detach: the detach runs on every path once the attach succeeded, and its failure
// wins over the export's.
std::expected<std::vector<std::uint8_t>, DbError> plain_image(db::Db& live) {
  if (auto r = live.exec(kAttachPlain); !r) return std::unexpected(r.error());
  auto copied = copy_into_plain(live);
  auto image = copied ? read_out_plain(live) : std::unexpected(copied.error());
  if (auto r = live.exec("DETACH DATABASE plain;"); !r) return std::unexpected(r.error());
  return image;
}

// What the header and the sealing need besides the image.
struct ImageFacts {
  KeyMaterial key;
  std::string centre;
  std::int64_t schema = 0;
};

// Nothing when no backup password is set.
std::expected<std::optional<ImageFacts>, AppError> image_facts(db::Db& db) {
  auto key = backup_key_material(db);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::nullopt;
  auto centre = load_centre(db);
  if (!centre) return std::unexpected(AppError::from(centre.error()));
  auto schema = db.user_version();
  if (!schema) return std::unexpected(AppError::from(schema.error()));
  return ImageFacts{**key, *centre ? (*centre)->name : std::string(), *schema};
}

ExportedImage with_header(std::vector<std::uint8_t> image, ImageFacts facts, std::time_t now) {
  Header header{std::move(facts.centre), local_text(now, kMomentFormat), facts.schema, image.size()};
  return ExportedImage{std::move(image), std::move(header), facts.key};
}

}  // namespace

std::expected<std::optional<ExportedImage>, AppError> export_image(db::Db& db, std::time_t now) {
  auto facts = image_facts(db);
  if (!facts) return std::unexpected(facts.error());
  if (!*facts) return std::nullopt;
  auto image = plain_image(db);
  if (!image) return std::unexpected(AppError::from(image.error()));
  return with_header(std::move(*image), std::move(**facts), now);
}

std::mutex& export_snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<Secret32, AppError> load_pc_key(platform::Platform& platform,
                                              const std::filesystem::path& data_dir) {
  auto loaded = load_db_key(platform, data_dir / kKeyFile);
  if (!loaded)
    return std::unexpected(AppError::failed("Couldn't read this PC's database key: " + loaded.error()));
  return std::move(*loaded);
}

std::expected<ExportSnapshot, AppError> snapshot_of_live(platform::Platform& platform,
                                                         const std::filesystem::path& data_dir) {
  auto key = load_pc_key(platform, data_dir);
  if (!key) return std::unexpected(key.error());
  return ExportSnapshot::take(data_dir / kDatabaseFile, *key);
}

std::expected<ExportSnapshot, AppError> ExportSnapshot::take(const std::filesystem::path& db_path,
                                                             const Secret32& key) {
  auto db = db::Db::open_another(db_path, key);
  if (!db) return std::unexpected(AppError::from(db.error()));
  // The attach can't happen inside a transaction; the transaction's first read fixes what it sees.
  if (auto r = (*db)->exec(kAttachPlain); !r) return std::unexpected(AppError::from(r.error()));
  if (auto r = (*db)->exec("BEGIN; SELECT count(*) FROM main.sqlite_master;"); !r)
    return std::unexpected(AppError::from(r.error()));
  return ExportSnapshot(std::move(*db));
}

ExportSnapshot::~ExportSnapshot() {
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK;");
}

// The plain copy is committed before it is read out, which ends the snapshot; closing the connection
// drops the attached copy.
std::expected<std::optional<ExportedImage>, AppError> ExportSnapshot::export_image(std::time_t now) {
  if (!db_) return std::unexpected(AppError::failed("This snapshot has already been exported."));
  auto facts = image_facts(*db_);
  if (!facts) return std::unexpected(facts.error());
  if (!*facts) return std::nullopt;
  if (auto r = copy_into_plain(*db_); !r) return std::unexpected(AppError::from(r.error()));
  if (auto r = db_->exec("COMMIT;"); !r) return std::unexpected(AppError::from(r.error()));
  auto image = read_out_plain(*db_);
  db_.reset();
  if (!image) return std::unexpected(AppError::from(image.error()));
  return with_header(std::move(*image), std::move(**facts), now);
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
