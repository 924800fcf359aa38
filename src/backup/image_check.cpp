/*
 * Decides whether a decrypted backup image may replace the live database, and returns its
 * user_version when it may. check_backup_image runs the checks in a fixed order: page integrity,
 * the settings and students tables, a user_version from 1 up to the program's schema version, and
 * then the whole schema. The schema check replays the embedded migrations up to the image's
 * version in a fresh memory database. It then requires the image's tables and columns to match
 * exactly. Every failed check becomes one of three plain messages, whether the check said no or
 * its query failed; only an error reading user_version keeps its own text.
 */
#include "backup/image_check.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/embedded.hpp"

namespace quorva {
namespace {

constexpr std::string_view kImageDamaged =
    "This backup file is damaged and can't be opened. Try an older backup.";
constexpr std::string_view kNotQuorva = "This backup doesn't contain Quorva data.";
constexpr std::string_view kTooNew =
    "This backup is from a newer version of Quorva. Update Quorva on this PC first.";

AppError not_openable(std::string_view message) {
  return AppError::failed(std::string(message));
}

// A column as table_info describes it: name, type, not null, default, place in the primary key.
using Column = std::vector<std::string>;
using Tables = std::map<std::string, std::vector<Column>>;

// When quick_check finds no fault it returns exactly one row, "ok". Any fault gives rows
// describing it, so only that single-row list counts as whole.
std::expected<bool, DbError> pages_whole(db::Db& image) {
  auto q = image.query("PRAGMA quick_check");
  if (!q) return std::unexpected(q.error());
  std::vector<std::string> rows;
  for (;;) {
    auto row = q->next();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    rows.push_back(q->text(0));
  }
  return rows == std::vector<std::string>{"ok"};
}

std::expected<bool, DbError> has_core_tables(db::Db& image) {
  auto count = image.one_int(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('settings', 'students')");
  if (!count) return std::unexpected(count.error());
  // A count of 2 means both names exist as tables; a null count reads as 0 and fails.
  return count->value_or(0) == 2;
}

// Doubles every embedded quote, so a table name taken from the image stays one quoted identifier:
// a"b becomes "a""b".
std::string identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::expected<std::vector<Column>, DbError> columns_of(db::Db& db, const std::string& table) {
  auto q = db.query("PRAGMA table_info(" + identifier(table) + ")");
  if (!q) return std::unexpected(q.error());
  std::vector<Column> columns;
  for (;;) {
    auto row = q->next();
    if (!row) return std::unexpected(row.error());
    if (!*row) return columns;
    // A NULL default is recorded as "(none)" rather than read through text(); the last field is
    // the column's place in the primary key.
    columns.push_back(
        Column{q->text(1), q->text(2), q->text(3), q->opt_text(4).value_or("(none)"), q->text(5)});
  }
}

// Every schema object of the database as (type, name, table).
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
};

std::expected<std::vector<SchemaObject>, DbError> schema_objects(db::Db& db) {
  auto q = db.query("SELECT type, name, tbl_name FROM sqlite_master");
  if (!q) return std::unexpected(q.error());
  std::vector<SchemaObject> objects;
  for (;;) {
    auto row = q->next();
    if (!row) return std::unexpected(row.error());
    if (!*row) return objects;
    objects.push_back({q->text(0), q->text(1), q->text(2)});
  }
}

std::expected<Tables, DbError> tables_of(db::Db& db) {
  auto objects = schema_objects(db);
  if (!objects) return std::unexpected(objects.error());
  Tables tables;
  for (const SchemaObject& object : *objects) {
    if (object.type != "table") continue;
    auto columns = columns_of(db, object.name);
    if (!columns) return std::unexpected(columns.error());
    tables.emplace(object.name, std::move(*columns));
  }
  return tables;
}

// The tables our first version migrations make, in an empty memory database.
std::expected<Tables, DbError> reference_tables(std::int64_t version) {
  auto reference = db::Db::open_unkeyed(":memory:", nullptr);
  if (!reference) return std::unexpected(reference.error());
  auto texts = embedded_sql();
  // Runs min(version, number of embedded texts) migrations in order; version 3 runs texts 0, 1 and
  // 2.
  for (std::int64_t step = 0; step < version && step < static_cast<std::int64_t>(texts.size()); ++step)
    if (auto r = (*reference)->exec(texts[static_cast<std::size_t>(step)].data); !r)
      return std::unexpected(r.error());
  return tables_of(**reference);
}

// Our tables with their columns, and otherwise only indexes on them.
std::expected<bool, DbError> holds_only_our_schema(db::Db& image, std::int64_t version) {
  auto reference = reference_tables(version);
  if (!reference) return std::unexpected(reference.error());
  auto objects = schema_objects(image);
  if (!objects) return std::unexpected(objects.error());
  for (const SchemaObject& object : *objects) {
    // Indexes pass when their table is in the reference. Any other object must be a reference
    // table named after itself, so views, triggers and unknown tables fail here.
    const bool ours = reference->contains(object.table);
    if (object.type == "index" && ours) continue;
    if (object.type != "table" || !ours || object.name != object.table) return false;
  }
  auto tables = tables_of(image);
  if (!tables) return std::unexpected(tables.error());
  // Map equality compares the table names and, per table, the column order and all five fields.
  // Any added, missing or altered column fails, as does a reference table absent from the image.
  return *tables == *reference;
}

}  // namespace

std::expected<std::int64_t, AppError> check_backup_image(db::Db& image) {
  auto whole = pages_whole(image);
  if (!whole || !*whole) return std::unexpected(not_openable(kImageDamaged));
  auto core = has_core_tables(image);
  if (!core || !*core) return std::unexpected(not_openable(kNotQuorva));
  auto version = image.user_version();
  // Only this failure keeps the database error's own message.
  if (!version) return std::unexpected(AppError::from(version.error()));
  if (*version > db::kSchemaVersion) return std::unexpected(not_openable(kTooNew));
  // A version of 0 or below has had no migration run, so it is not taken as Quorva data.
  if (*version < 1) return std::unexpected(not_openable(kNotQuorva));
  auto ours = holds_only_our_schema(image, *version);
  if (!ours || !*ours) return std::unexpected(not_openable(kNotQuorva));
  return *version;
}

}  // namespace quorva
