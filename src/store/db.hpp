// store: the encrypted database and what sits right on it: transactions, audit, settings, the key file.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/errors.hpp"
#include "base/secret.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorva::db {

// The number of migration steps this program knows.
inline constexpr std::int64_t kSchemaVersion = 2;

// A BLOB parameter or column.
using Blob = std::vector<std::uint8_t>;
struct BlobView {
  std::span<const std::uint8_t> bytes;
};

class Db;

// A running statement; reset (and its parameters cleared) when it goes out of scope.
class Query {
 public:
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  ~Query();

  // Steps once: true when a row is ready, false when done.
  [[nodiscard]] std::expected<bool, DbError> next();

  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  std::optional<std::int64_t> opt_int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  // The text without a copy; it lasts until the next step.
  std::string_view text_view(int col) const;
  Blob blob(int col) const;
  std::optional<Blob> opt_blob(int col) const;

 private:
  friend class Db;
  Query(Db* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
  Db* db_;
  sqlite3_stmt* stmt_;
  bool owned_;  // a statement prepared for this query alone (its cached twin was busy)
};

// One open, keyed and migrated SQLCipher connection, with its cache of prepared statements.
class Db {
 public:
  // Opens (creating when missing, private to this user), keys with the 32-byte raw key, checks the key,
  // sets the pragmas, refuses a file it can only read (naming a full or failing disk as such) and
  // migrates. A refused file is left byte for byte as it was, with its -wal. A file that another process
  // has open is refused as InUse (see FileClaim); another connection of this process doesn't stand in the
  // way.
  [[nodiscard]] static std::expected<std::unique_ptr<Db>, DbError> open(const std::filesystem::path& path,
                                                                        const Secret32& key);
  // Another connection to a file that Db::open has opened and migrated: keyed and checked, nothing
  // changed in the file.
  [[nodiscard]] static std::expected<std::unique_ptr<Db>, DbError> open_another(
      const std::filesystem::path& path, const Secret32& key);
  // Opens a connection without a key, pragmas or migrations: a memory database through the named VFS
  // (nullptr: the default VFS, where ":memory:" is an empty database held by the engine).
  [[nodiscard]] static std::expected<std::unique_ptr<Db>, DbError> open_unkeyed(const std::string& name,
                                                                                const char* vfs);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Closes the connection now and reports how that went: refused, with nothing changed, while a query is
  // still held; a clean close folds the log into the file and removes it. After a failed close the
  // connection stays open and usable.
  [[nodiscard]] std::expected<void, DbError> close();

  // Attaches the file as the named schema, encrypted with the 32-byte raw key, to write into it: a file
  // it can only read is refused (naming a full or failing disk as such) and not attached. The key goes
  // to the engine as a bound value, never in the text of a statement.
  [[nodiscard]] std::expected<void, DbError> attach(const std::filesystem::path& file,
                                                    std::string_view schema, const Secret32& key);
  // Runs a batch of statements (no parameters). Never with a key in the text: the engine keeps copies of
  // statement texts that nothing wipes.
  [[nodiscard]] std::expected<void, DbError> exec(std::string_view sql);
  // Prepares (or takes from the cache) one statement and binds the parameters ?1, ?2, ... in order.
  template <class... Args>
  [[nodiscard]] std::expected<Query, DbError> query(std::string_view sql, const Args&... args);
  // Runs one statement to its end.
  template <class... Args>
  [[nodiscard]] std::expected<void, DbError> run(std::string_view sql, const Args&... args);
  // The first column of the first row as an integer; nothing when there is no row or it is NULL.
  template <class... Args>
  [[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> one_int(std::string_view sql,
                                                                            const Args&... args);
  // The first column of the first row as text; nothing when there is no row or it is NULL.
  template <class... Args>
  [[nodiscard]] std::expected<std::optional<std::string>, DbError> one_text(std::string_view sql,
                                                                            const Args&... args);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  // True while a transaction is open on the connection.
  bool in_transaction() const;
  // The schema version kept in the file.
  [[nodiscard]] std::expected<std::int64_t, DbError> user_version();
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  // Opens with the engine's flags, keys, checks the key and refuses a version this program can't use.
  [[nodiscard]] static std::expected<std::unique_ptr<Db>, DbError> connect(const std::filesystem::path& path,
                                                                           const Secret32& key, int flags);
  [[nodiscard]] std::expected<Query, DbError> prepare(std::string_view sql);
  DbError last_error() const;
  void detach(const std::string& schema);
  void finalize_cache();
  // True while a query holds one of the connection's statements: every statement but the idle cached
  // ones belongs to one.
  bool statement_held() const;
  // Each binder returns the engine's result code.
  static int bind_one(sqlite3_stmt* stmt, int index, std::int64_t v);
  static int bind_one(sqlite3_stmt* stmt, int index, std::string_view v);
  static int bind_one(sqlite3_stmt* stmt, int index, std::nullopt_t);
  static int bind_one(sqlite3_stmt* stmt, int index, double v);
  static int bind_one(sqlite3_stmt* stmt, int index, BlobView v);
  static int bind_one(sqlite3_stmt* stmt, int index, const Blob& v) {
    return bind_one(stmt, index, BlobView{v});
  }
  static int bind_one(sqlite3_stmt* stmt, int index, const std::string& v) {
    return bind_one(stmt, index, std::string_view(v));
  }
  static int bind_one(sqlite3_stmt* stmt, int index, const char* v) {
    return bind_one(stmt, index, std::string_view(v));
  }
  static int bind_one(sqlite3_stmt* stmt, int index, int v) {
    return bind_one(stmt, index, static_cast<std::int64_t>(v));
  }
  static int bind_one(sqlite3_stmt* stmt, int index, bool v) {
    return bind_one(stmt, index, std::int64_t{v ? 1 : 0});
  }
  template <class T>
  static int bind_one(sqlite3_stmt* stmt, int index, const std::optional<T>& v) {
    return v ? bind_one(stmt, index, *v) : bind_one(stmt, index, std::nullopt);
  }

  friend class Query;
  void release(sqlite3_stmt* stmt);

  struct Cached {
    sqlite3_stmt* stmt;
    bool busy;
  };
  sqlite3* db_;
  std::unordered_map<std::string, Cached> cache_;
};

struct FileFault;
// The error of a failed file call whose errno names the trouble of the disk under the file (full,
// failing, or refusing an open to write), with the file; nothing for any other errno.
[[nodiscard]] std::optional<DbError> disk_error(const FileFault& call);

// Brings the schema up to the version this program knows; called by Db::open.
[[nodiscard]] std::expected<void, DbError> migrate(Db& db);
// Migrates with the given texts in place of the built-in ones (step n is texts[n-1]); for tests.
[[nodiscard]] std::expected<void, DbError> migrate_with(Db& db, std::span<const std::string_view> texts);

template <class... Args>
std::expected<Query, DbError> Db::query(std::string_view sql, const Args&... args) {
  auto q = prepare(sql);
  if (!q) return q;
  int index = 0;
  int rc = 0;  // SQLITE_OK
  ((rc = rc != 0 ? rc : bind_one(q->stmt_, ++index, args)), ...);
  if (rc != 0) return std::unexpected(last_error());
  return q;
}

template <class... Args>
std::expected<void, DbError> Db::run(std::string_view sql, const Args&... args) {
  auto q = query(sql, args...);
  if (!q) return std::unexpected(q.error());
  while (true) {
    auto row = q->next();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

template <class... Args>
std::expected<std::optional<std::int64_t>, DbError> Db::one_int(std::string_view sql, const Args&... args) {
  auto q = query(sql, args...);
  if (!q) return std::unexpected(q.error());
  auto row = q->next();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  return q->opt_int64(0);
}

template <class... Args>
std::expected<std::optional<std::string>, DbError> Db::one_text(std::string_view sql, const Args&... args) {
  auto q = query(sql, args...);
  if (!q) return std::unexpected(q.error());
  auto row = q->next();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return q->opt_text(0);
}

}  // namespace quorva::db
