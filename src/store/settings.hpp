#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"

// The settings table: one text value under each dotted key. Callers hold the database mutex.
namespace quorva {

// The value under key, or nothing.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> get_setting(db::Db& db,
                                                                             std::string_view key);
// The value under key, or fallback when there is none.
[[nodiscard]] std::expected<std::string, DbError> get_setting_or(db::Db& db, std::string_view key,
                                                                 std::string_view fallback);
// Creates the key or replaces its value.
[[nodiscard]] std::expected<void, DbError> set_setting(db::Db& db, std::string_view key,
                                                       std::string_view value);
// Removes the key; a missing key is no error.
[[nodiscard]] std::expected<void, DbError> delete_setting(db::Db& db, std::string_view key);

}  // namespace quorva
