#include "store/db.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/embedded.hpp"
#include "store/audit_indexes.hpp"
#include "store/data_vfs.hpp"

namespace quorva::db {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;  // 0x8006
constexpr int kVetFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// What the errno of a failed file call says of the disk under the file.
constexpr std::pair<int, DiskFault> kDiskFaults[] = {
    {ENOSPC, DiskFault::Full},
    {EDQUOT, DiskFault::Full},
    {EIO, DiskFault::Failing},
};
// What a failed open to write also says: the folder or the file system refuses writing.
constexpr int kReadOnlyFolder[] = {EACCES, EROFS};

std::optional<DiskFault> disk_fault_of(int err) {
  for (const auto& [known, fault] : kDiskFaults)
    if (known == err) return fault;
  return std::nullopt;
}

std::optional<DiskFault> disk_fault_of(const FileFault& call) {
  if (auto fault = disk_fault_of(call.err)) return fault;
  if (call.opening && !call.reading &&
      std::ranges::find(kReadOnlyFolder, call.err) != std::end(kReadOnlyFolder))
    return DiskFault::ReadOnly;
  return std::nullopt;
}

std::string file_of(sqlite3* handle, const char* schema) {
  const char* name = sqlite3_db_filename(handle, schema);
  return name != nullptr ? name : "";
}

// The engine says little of a failed file call: "disk I/O error" whatever the errno, "unable to open
// database file" for a log it couldn't create on a full disk, and never which file. The data's file layer
// notes the errno and the file of the call that failed, and that names a full, failing or read-only disk,
// a database file that another process has open, or one replaced under this process.
std::optional<DbError> file_error() {
  auto call = take_file_fault();
  if (!call) return std::nullopt;
  if (call->claiming && call->err == EWOULDBLOCK) return DbError::in_use();
  if (call->claiming && call->err == EBUSY)
    return DbError::sql(call->path + " was replaced by another file while Quorva had it open");
  return disk_error(*call);
}

DbError engine_error(sqlite3* handle) {
  if (handle == nullptr) return DbError::sql("out of memory");
  return file_error().value_or(DbError::sql(sqlite3_errmsg(handle)));
}

// The engine opens a file (or its log) that it fails to open for writing read-only instead, whatever the
// reason, and says nothing until a write fails as "attempt to write a readonly database". The data's file
// layer keeps why that write open failed.
DbError refused_error(const std::string& file) {
  const int refusal = write_refusal(file).value_or(0);
  return DbError::disk(disk_fault_of(refusal).value_or(DiskFault::ReadOnly), file);
}

std::optional<DbError> refused_writing(sqlite3* handle) {
  const std::string file = file_of(handle, "main");
  for (const std::string& name : {file, file + "-wal"})
    if (write_refusal(name)) return refused_error(name);
  return std::nullopt;
}

// SQLCipher takes the text "x'<64 hex digits>'" as the raw key itself, with no derivation; every file
// this program made was keyed with it, so the same bytes go to sqlite3_key and to ATTACH's KEY. The
// text is built in a buffer of its own and wiped once the engine has taken its copy.
constexpr std::size_t kRawKeyTextSize = 2 + 64 + 1;

template <class Use>
int with_raw_key_text(const Secret32& key, const Use& use) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::array<char, kRawKeyTextSize> text{'x', '\''};
  std::size_t at = 2;
  for (std::uint8_t byte : key.bytes()) {
    text[at++] = kDigits[byte >> 4];
    text[at++] = kDigits[byte & 0xf];
  }
  text[at] = '\'';
  const int rc = use(std::string_view(text.data(), text.size()));
  OPENSSL_cleanse(text.data(), text.size());
  return rc;
}

std::expected<void, DbError> apply_key(sqlite3* handle, const Secret32& key) {
  const int rc = with_raw_key_text(key, [handle](std::string_view text) {
    return sqlite3_key(handle, text.data(), static_cast<int>(text.size()));
  });
  if (rc != SQLITE_OK) return std::unexpected(engine_error(handle));
  return {};
}

// A wrong key (or a file that is no SQLCipher database) shows as SQLITE_NOTADB on the first read.
std::expected<void, DbError> check_key(Db& db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.raw(), "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if ((rc & 0xff) == SQLITE_NOTADB) return std::unexpected(DbError::wrong_key());
  if (rc != SQLITE_ROW) return std::unexpected(engine_error(db.raw()));
  return {};
}

// A build that picked up plain SQLite would silently store the centre's records unencrypted.
std::expected<void, DbError> require_cipher(Db& db) {
  auto version = db.one_text("PRAGMA cipher_version");
  if (!version) return std::unexpected(version.error());
  if (!*version || (*version)->empty())
    return std::unexpected(DbError::sql("encryption is not available in this build (no cipher_version)"));
  return {};
}

// Refuses a file this program must not touch before anything is written to it.
std::expected<void, DbError> check_version(std::int64_t found, std::int64_t known) {
  if (found > known) return std::unexpected(DbError::too_new(found, known));
  if (found < 0) return std::unexpected(DbError::wrong_key());
  return {};
}

// The engine makes the -wal and -shm files with the database file's mode, so a database made private
// here keeps its log private too, also in a copy taken out of the folder.
std::expected<void, DbError> create_private(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    if (auto disk = disk_error(FileFault{err, path.string(), false, true})) return std::unexpected(*disk);
    return std::unexpected(DbError::sql("unable to open database file " + path.string() + ": " +
                                        std::generic_category().message(err)));
  }
  ::close(fd);
  return {};
}

std::expected<void, DbError> set_pragmas(Db& db) {
  // The journal mode comes back as a row; its value is not needed.
  if (auto r = db.one_text("PRAGMA journal_mode = WAL"); !r) return std::unexpected(r.error());
  // Every page read past the cache is decrypted again; the default 2 MB cache holds too little of a
  // large centre's year for the fee, salary and attendance pages to stay in it between commands.
  if (auto r = db.exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA cache_size = -65536;");
      !r)
    return r;
  // The commit that fills the log copies it into the file while the database lock is held. At the
  // default 1,000 pages (1 MB at this page size) that stalled every waiter, the office's commands too,
  // for 20-140 ms under phone saves; 100 pages keep each copy to a few milliseconds.
  if (auto r = db.one_int("PRAGMA wal_autocheckpoint = 100"); !r) return std::unexpected(r.error());
  sqlite3_busy_timeout(db.raw(), kBusyTimeoutMs);
  return {};
}

// The engine opens a file it may not write (or whose log it may only read) read-only without a word, and
// every write would then fail until a restart; taking the write lock refuses that here.
std::expected<void, DbError> require_writable(Db& db) {
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return r;
  return db.exec("COMMIT");
}

// Indexes that hot paths need beyond those of the schema. They are made at every open rather than by a
// migration, so the schema version stays what backups from other PCs expect.
constexpr std::string_view kHotPathIndexes =
    // The messages opened for a day: an absence by its class date (the index below this list), a fee
    // reminder with every column read, so the table is never touched.
    "CREATE INDEX IF NOT EXISTS audit_log_whatsapp_fee ON audit_log "
    "(action, entity, at, id, entity_id, actor_kind, actor_id, detail) "
    "WHERE action = 'whatsapp.fee' AND entity = 'student';"
    "CREATE INDEX IF NOT EXISTS batch_students_current ON batch_students (student_id, left_on, batch_id);"
    "CREATE INDEX IF NOT EXISTS batch_students_members ON batch_students (batch_id, left_on, student_id);"
    // The year's memberships with their fees and joining days, read for the fee rows from the index alone.
    "CREATE INDEX IF NOT EXISTS batch_students_fees ON batch_students (batch_id, left_on, student_id, fee, "
    "joined_on);"
    // A year's payments newest first, every column the Fees page lists read from the index alone, and
    // the day's collections, without a scan of every year's payments. It took the place of a narrower
    // index of the year's payments by time.
    "CREATE INDEX IF NOT EXISTS payments_year_listed ON payments (academic_year_id, paid_at, id, student_id, "
    "amount, mode, reference, receipt_no, taken_by, cancelled_at, cancel_reason, cancelled_by);"
    "DROP INDEX IF EXISTS payments_year_paid;"
    // The year's sums per student and one student's payments of a year in order, read from the index
    // alone; without it a student's list would take the year index above and scan the whole year.
    "CREATE INDEX IF NOT EXISTS payments_year_student ON payments "
    "(academic_year_id, student_id, paid_at, id, cancelled_at, amount);"
    "CREATE INDEX IF NOT EXISTS sessions_date ON sessions (date);"
    "CREATE INDEX IF NOT EXISTS student_attendance_student ON student_attendance (student_id);"
    // The salary tables are read per person and month; their unique indexes lead with coalesce(...),
    // which a plain "teacher_id = ?" can't seek.
    "CREATE INDEX IF NOT EXISTS salary_payments_teacher ON salary_payments (teacher_id, month);"
    "CREATE INDEX IF NOT EXISTS salary_payments_staff ON salary_payments (staff_id, month);"
    "CREATE INDEX IF NOT EXISTS unpaid_leave_teacher ON unpaid_leave (teacher_id, date);"
    "CREATE INDEX IF NOT EXISTS unpaid_leave_staff ON unpaid_leave (staff_id, date);"
    "CREATE INDEX IF NOT EXISTS salary_advances_teacher ON salary_advances (teacher_id, given_on);"
    "CREATE INDEX IF NOT EXISTS salary_advances_staff ON salary_advances (staff_id, given_on);"
    "CREATE INDEX IF NOT EXISTS salary_advances_given ON salary_advances (given_on);"
    // A day's or a month's check-ins, without a scan of every year's.
    "CREATE INDEX IF NOT EXISTS checkins_check_in ON checkins (check_in);"
    // A student's duplicate test and an opening balance's look-up find students by parent's phone.
    "CREATE INDEX IF NOT EXISTS students_parent_phone ON students (parent_phone);";

const std::string& absent_openings_index() {
  static const std::string sql = fmt::format(
      "CREATE INDEX IF NOT EXISTS audit_log_whatsapp_absent ON audit_log ({}, at) "
      "WHERE action = 'whatsapp.absent' AND entity = 'student';",
      kAbsentDateKey);
  return sql;
}

std::expected<void, DbError> apply_step(Db& db, std::string_view text, std::int64_t step) {
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return r;
  auto result = db.exec(text);
  if (result) result = db.exec("PRAGMA user_version = " + std::to_string(step));
  if (result) result = db.exec("COMMIT");
  if (!result && db.in_transaction()) (void)db.exec("ROLLBACK");
  return result;
}

}  // namespace

std::optional<DbError> disk_error(const FileFault& call) {
  const auto fault = disk_fault_of(call);
  if (!fault) return std::nullopt;
  return DbError::disk(*fault, call.path, call.reading);
}

std::expected<std::unique_ptr<Db>, DbError> Db::connect(const std::filesystem::path& path,
                                                        const Secret32& key, int flags) {
  sqlite3* handle = nullptr;
  forget_file_fault();
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags, data_vfs());
  std::unique_ptr<Db> db(new Db(handle));
  if (rc != SQLITE_OK) return std::unexpected(engine_error(handle));
  if (auto r = apply_key(handle, key); !r) return std::unexpected(r.error());
  if (auto r = check_key(*db); !r) return std::unexpected(r.error());
  if (auto r = require_cipher(*db); !r) return std::unexpected(r.error());
  auto version = db->user_version();
  if (!version) return std::unexpected(version.error());
  if (auto r = check_version(*version, kSchemaVersion); !r) return std::unexpected(r.error());
  return db;
}

std::expected<std::unique_ptr<Db>, DbError> Db::open(const std::filesystem::path& path, const Secret32& key) {
  if (auto r = create_private(path); !r) return std::unexpected(r.error());
  // The key and the version are settled on a read-only connection first: closing a writing
  // connection folds a log left by a killed run into the file, even when the key was wrong.
  if (auto vetted = connect(path, key, kVetFlags); !vetted) return std::unexpected(vetted.error());
  auto db = connect(path, key, kOpenFlags);
  if (!db) return db;
  // Setting the journal mode writes a file not yet in it, and the write lock is next: either fails on a
  // file or log the engine opened read-only, and that is the failure to name.
  auto writable = set_pragmas(**db);
  if (writable) writable = require_writable(**db);
  if (!writable) return std::unexpected(refused_writing((*db)->raw()).value_or(writable.error()));
  if (auto r = migrate(**db); !r) return std::unexpected(r.error());
  if (auto r = (*db)->exec(kHotPathIndexes); !r) return std::unexpected(r.error());
  if (auto r = (*db)->exec(absent_openings_index()); !r) return std::unexpected(r.error());
  return db;
}

std::expected<std::unique_ptr<Db>, DbError> Db::open_another(const std::filesystem::path& path,
                                                             const Secret32& key) {
  return connect(path, key, kOpenFlags);
}

std::expected<std::unique_ptr<Db>, DbError> Db::open_unkeyed(const std::string& name, const char* vfs) {
  sqlite3* handle = nullptr;
  forget_file_fault();
  int rc = sqlite3_open_v2(name.c_str(), &handle, kOpenFlags, vfs);
  std::unique_ptr<Db> db(new Db(handle));
  if (rc != SQLITE_OK) return std::unexpected(engine_error(handle));
  return db;
}

void Db::finalize_cache() {
  for (auto& [sql, cached] : cache_)
    sqlite3_finalize(cached.stmt);
  cache_.clear();
}

Db::~Db() {
  if (db_ == nullptr) return;
  finalize_cache();
  sqlite3_close_v2(db_);
}

bool Db::statement_held() const {
  const auto idle = std::ranges::count_if(cache_, [](const auto& entry) { return !entry.second.busy; });
  std::ptrdiff_t prepared = 0;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr); stmt != nullptr;
       stmt = sqlite3_next_stmt(db_, stmt))
    ++prepared;
  return prepared > idle;
}

// Finalizing the cache under a query still held would leave that query on a freed statement.
std::expected<void, DbError> Db::close() {
  forget_file_fault();
  if (statement_held()) return std::unexpected(DbError::sql("unable to close: a query is still running"));
  finalize_cache();
  if (sqlite3_close(db_) != SQLITE_OK) return std::unexpected(last_error());
  db_ = nullptr;
  return {};
}

// The path and schema name are bound too, so that neither needs quoting. The key is bound without a copy
// (SQLITE_STATIC) and the statement is finalized before the text is wiped; it is never cached.
std::expected<void, DbError> Db::attach(const std::filesystem::path& file, std::string_view schema,
                                        const Secret32& key) {
  forget_file_fault();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2 KEY ?3", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = bind_one(stmt, 1, std::string_view(file.native()));
  if (rc == SQLITE_OK) rc = bind_one(stmt, 2, schema);
  if (rc == SQLITE_OK) {
    rc = with_raw_key_text(key, [stmt](std::string_view text) {
      int bound = sqlite3_bind_text(stmt, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (bound == SQLITE_OK) bound = sqlite3_step(stmt);
      sqlite3_finalize(stmt);
      return bound;
    });
    stmt = nullptr;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return std::unexpected(last_error());
  // As Db::open does, a file the engine could attach only to read is refused, not written into.
  const std::string name(schema);
  if (sqlite3_db_readonly(db_, name.c_str()) != 1) return {};
  DbError refused = refused_error(file_of(db_, name.c_str()));
  detach(name);
  return std::unexpected(std::move(refused));
}

void Db::detach(const std::string& schema) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "DETACH DATABASE ?1", -1, &stmt, nullptr) == SQLITE_OK &&
      bind_one(stmt, 1, std::string_view(schema)) == SQLITE_OK)
    sqlite3_step(stmt);
  sqlite3_finalize(stmt);
}

std::expected<void, DbError> Db::exec(std::string_view sql) {
  forget_file_fault();
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  DbError error = file_error().value_or(DbError::sql(message != nullptr ? message : sqlite3_errstr(rc)));
  sqlite3_free(message);
  return std::unexpected(error);
}

std::expected<Query, DbError> Db::prepare(std::string_view sql) {
  forget_file_fault();
  std::string key(sql);
  if (auto it = cache_.find(key); it != cache_.end() && !it->second.busy) {
    it->second.busy = true;
    return Query(this, it->second.stmt, false);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, key.data(), static_cast<int>(key.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    if ((rc & 0xff) == SQLITE_NOTADB) return std::unexpected(DbError::wrong_key());
    return std::unexpected(last_error());
  }
  // A statement already running (a nested loop over the same SQL) gets a twin of its own.
  if (cache_.contains(key)) return Query(this, stmt, true);
  cache_.emplace(std::move(key), Cached{stmt, true});
  return Query(this, stmt, false);
}

void Db::release(sqlite3_stmt* stmt) {
  for (auto& [sql, cached] : cache_) {
    if (cached.stmt == stmt) {
      cached.busy = false;
      return;
    }
  }
}

DbError Db::last_error() const {
  return engine_error(db_);
}

int Db::bind_one(sqlite3_stmt* stmt, int index, std::int64_t v) {
  return sqlite3_bind_int64(stmt, index, v);
}
int Db::bind_one(sqlite3_stmt* stmt, int index, std::string_view v) {
  return sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
int Db::bind_one(sqlite3_stmt* stmt, int index, std::nullopt_t) {
  return sqlite3_bind_null(stmt, index);
}
int Db::bind_one(sqlite3_stmt* stmt, int index, double v) {
  return sqlite3_bind_double(stmt, index, v);
}
int Db::bind_one(sqlite3_stmt* stmt, int index, BlobView v) {
  // A zero-length blob still binds as a BLOB, not NULL.
  static const std::uint8_t empty = 0;
  const void* data = v.bytes.empty() ? &empty : v.bytes.data();
  return sqlite3_bind_blob64(stmt, index, data, v.bytes.size(), SQLITE_TRANSIENT);
}

std::int64_t Db::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}
int Db::changes() const {
  return sqlite3_changes(db_);
}
bool Db::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

std::expected<std::int64_t, DbError> Db::user_version() {
  auto v = one_int("PRAGMA user_version");
  if (!v) return std::unexpected(v.error());
  return v->value_or(0);
}

Query::Query(Query&& other) noexcept : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
  other.stmt_ = nullptr;
}

Query::~Query() {
  if (stmt_ == nullptr) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  db_->release(stmt_);
}

std::expected<bool, DbError> Query::next() {
  forget_file_fault();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if ((rc & 0xff) == SQLITE_NOTADB) return std::unexpected(DbError::wrong_key());
  return std::unexpected(db_->last_error());
}

bool Query::is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
std::int64_t Query::int64(int col) const {
  return sqlite3_column_int64(stmt_, col);
}
std::optional<std::int64_t> Query::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
double Query::real(int col) const {
  return sqlite3_column_double(stmt_, col);
}
std::string_view Query::text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}
std::string Query::text(int col) const {
  return std::string(text_view(col));
}
std::optional<std::string> Query::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
Blob Query::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  if (p == nullptr) return {};
  return Blob(p, p + sqlite3_column_bytes(stmt_, col));
}
std::optional<Blob> Query::opt_blob(int col) const {
  if (is_null(col)) return std::nullopt;
  return blob(col);
}

std::expected<void, DbError> migrate_with(Db& db, std::span<const std::string_view> texts) {
  auto version = db.user_version();
  if (!version) return std::unexpected(version.error());
  const auto known = static_cast<std::int64_t>(texts.size());
  if (auto r = check_version(*version, known); !r) return r;
  for (std::int64_t step = *version + 1; step <= known; ++step) {
    if (auto r = apply_step(db, texts[static_cast<std::size_t>(step - 1)], step); !r) return r;
  }
  return {};
}

std::expected<void, DbError> migrate(Db& db) {
  std::vector<std::string_view> texts;
  for (const auto& file : embedded_sql())
    texts.push_back(file.data);
  if (static_cast<std::int64_t>(texts.size()) != kSchemaVersion)
    return std::unexpected(DbError::sql("the program holds the wrong number of migration texts"));
  return migrate_with(db, texts);
}

}  // namespace quorva::db
