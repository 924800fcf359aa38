#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "import/import_records.hpp"
#include "import/kinds.hpp"
#include "import/lookups.hpp"
#include "store/db.hpp"

namespace quorva::platform {
class Platform;
}

// The checks of one data row of each kind, and what the rows of one file share while they are checked.
namespace quorva::import {

// What one check of a file shares from row to row; it lives for that one call.
struct FileContext {
  db::Db& db;
  platform::Platform& platform;
  std::int64_t year_id;
  Date today;
  std::unordered_map<std::string, OpenBatch> batches;    // by code in capitals
  std::unordered_map<std::int64_t, std::string> codes;   // batch id to that code
  std::unordered_map<std::string, std::int64_t> seen;    // duplicate key to a line
  std::unordered_map<std::int64_t, std::int64_t> taken;  // rows per batch id
};

// One data row's texts by column key.
class RowCells {
 public:
  RowCells(Kind kind, const std::vector<std::string>& cells) : kind_(kind), cells_(cells) {}
  std::string_view operator[](std::string_view key) const;

 private:
  Kind kind_;
  const std::vector<std::string>& cells_;
};

// The outcome of one row's checks; a problem never fails the call, a look-up's database error does.
struct RowOutcome {
  RowProblems problems;
  std::optional<std::string> note;
  std::optional<ImportItem> item;  // only when the row has no problem
};

[[nodiscard]] std::expected<RowOutcome, AppError> check_student_row(FileContext& file, const RowCells& row,
                                                                    std::int64_t line);
[[nodiscard]] std::expected<RowOutcome, AppError> check_teacher_row(FileContext& file, const RowCells& row,
                                                                    std::int64_t line);
[[nodiscard]] std::expected<RowOutcome, AppError> check_balance_row(FileContext& file, const RowCells& row,
                                                                    std::int64_t line);

// The pieces of a list cell split at ",", ";", "/" and line feeds, squashed, empty ones dropped.
std::vector<std::string> list_pieces(std::string_view cell);

}  // namespace quorva::import
