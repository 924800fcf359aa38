#pragma once
#include <cstdint>
#include <expected>
#include <string_view>

#include "app/roles.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Days of unpaid leave, marked and cleared one at a time.
namespace quorva {

// Marks (on) or clears the person's day of unpaid leave after its checks; refuses a paid month.
[[nodiscard]] std::expected<void, AppError> set_leave(db::Db& db, Kind kind, std::int64_t id,
                                                      std::string_view date, bool on, Date today);
// One transaction: the row inserted (a day already marked stays as it is) or deleted, and its audit row.
[[nodiscard]] std::expected<void, DbError> set_leave_tx(db::Db& db, bool on, std::string_view column,
                                                        std::int64_t id, std::string_view date, Kind kind);

}  // namespace quorva
