#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/roles.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "salary/salary.hpp"
#include "store/db.hpp"

// Salary advances: given ahead of pay, taken back by the next salaries marked paid.
namespace quorva {

// The advance form as sent; every key may be missing, so a half-filled form reaches the field checks.
struct AdvanceInput {
  std::optional<Kind> kind;
  std::int64_t id = 0;
  std::int64_t amount = 0;
  std::string date;
  std::optional<std::string> note;
};

// Checks and stores a new advance; answers it as listed.
[[nodiscard]] std::expected<Advance, AppError> add_advance(db::Db& db, const AdvanceInput& input, Date today);
// One transaction: the row and its "salary.advance" audit row; gives the new id.
[[nodiscard]] std::expected<std::int64_t, DbError> add_advance_tx(db::Db& db, Kind kind,
                                                                  std::int64_t person_id, std::int64_t amount,
                                                                  std::string_view date,
                                                                  const std::optional<std::string>& note);
// Removes an advance unless the person's paid salaries already took it back.
[[nodiscard]] std::expected<void, AppError> delete_advance(db::Db& db, std::int64_t id);
// One transaction: the row deleted and its "salary.advance_delete" audit row.
[[nodiscard]] std::expected<void, DbError> delete_advance_tx(db::Db& db, std::int64_t id, std::int64_t amount,
                                                             std::string_view given_on);

}  // namespace quorva
