#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/errors.hpp"
#include "store/db.hpp"

// The database look-ups of the row checks: each one query on the open connection, giving the first
// row it yields or nothing ("no row" is no error).
namespace quorva::import {

// An open batch of the year: its id, its capacity (nothing for no limit) and its current members.
struct OpenBatch {
  std::int64_t id = 0;
  std::optional<std::int64_t> capacity;
  std::int64_t members = 0;
};

// Names are compared after SQLite's lower() on both sides, which folds A to Z only.

// An active student by name and parent's 10-digit phone.
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> find_student_for_balance(
    db::Db& db, std::string_view name, std::string_view phone);
// An active teacher by name and 10-digit phone.
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> find_teacher_for_balance(
    db::Db& db, std::string_view name, std::string_view phone);
// The amount of the student's opening balance of the year.
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> earlier_opening_balance(
    db::Db& db, std::int64_t student_id, std::int64_t year_id);
// The amount of the teacher's advance noted "Opening balance".
[[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> earlier_opening_advance(
    db::Db& db, std::int64_t teacher_id);
// The name of an active teacher with this phone.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> teacher_with_phone(db::Db& db,
                                                                                    std::string_view phone);
// The year's active batches by their code in capitals; members are current ones (not left) whose
// student is active. Of two codes that differ only in case, the later row wins.
[[nodiscard]] std::expected<std::unordered_map<std::string, OpenBatch>, DbError> open_batches_by_code(
    db::Db& db, std::int64_t year_id);

}  // namespace quorva::import
