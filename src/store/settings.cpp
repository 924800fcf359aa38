#include "store/settings.hpp"

namespace quorva {

std::expected<std::optional<std::string>, DbError> get_setting(db::Db& db, std::string_view key) {
  return db.one_text("SELECT value FROM settings WHERE key = ?1", key);
}

std::expected<std::string, DbError> get_setting_or(db::Db& db, std::string_view key,
                                                   std::string_view fallback) {
  auto value = get_setting(db, key);
  if (!value) return std::unexpected(value.error());
  return value->value_or(std::string(fallback));
}

// No foreign key points at settings, so replacing the row is the same as updating it.
std::expected<void, DbError> set_setting(db::Db& db, std::string_view key, std::string_view value) {
  return db.run("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, value);
}

std::expected<void, DbError> delete_setting(db::Db& db, std::string_view key) {
  return db.run("DELETE FROM settings WHERE key = ?1", key);
}

}  // namespace quorva
