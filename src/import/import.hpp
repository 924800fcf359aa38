// import: students, teachers and opening balances from spreadsheets: templates, reading and
// checking an upload, and writing it in one transaction.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "import/import_records.hpp"
#include "import/kinds.hpp"
#include "store/db.hpp"

namespace quorva::platform {
class Platform;
}

namespace quorva::import {

// The problem of a cell the reader found but couldn't turn into text.
inline constexpr std::string_view kUnreadableCell = "Couldn't read this cell.";
// The problem of a date in a column of rupees: its text is the date's, not the number typed.
inline constexpr std::string_view kDateInAmountCell = "This cell holds a date where an amount belongs.";
// The problem of a date cell in the class column: 10 typed into a date format is read as 1900-01-10.
inline constexpr std::string_view kDateInClassCell = "This cell holds a date where a class belongs.";

// A problem of the cell itself, found as the file is read: the checks read the cell as empty, and
// its problem stands over whatever they made of it.
struct CellProblem {
  std::size_t column;  // of the kind
  std::string_view message;
};

// An upload read and matched to its kind's columns, before anything is looked up in the database.
struct UploadTable {
  Kind kind = Kind::Students;
  std::string file_name;
  std::vector<std::int64_t> lines;             // each data row's line in the file
  std::vector<std::vector<std::string>> rows;  // each data row: one trimmed text per column of the kind
  // Each data row's cells whose problem is their own, by column of the kind.
  std::vector<std::vector<CellProblem>> cell_problems;
};

// Reads the file and matches its heading row: the file-level refusals that need no database, in the
// order the import tests them (name, workbook, sheets, CSV, empty, too many rows, missing columns).
// A stop requested while a workbook is read ends its reader at once.
[[nodiscard]] std::expected<UploadTable, AppError> read_upload(platform::Platform& platform, Kind kind,
                                                               std::string_view file_name,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::stop_token stop = {});
// Checks every data row against the rules of its kind and the database; only reads. A problem of a
// row goes into that row; the call fails for a file without data rows, balances without a cut-off,
// or a database error.
[[nodiscard]] std::expected<FileCheck, AppError> check_rows(db::Db& db, platform::Platform& platform,
                                                            const UploadTable& table, std::int64_t year_id,
                                                            std::optional<Date> cutoff, Date today);
// read_upload, then check_rows.
[[nodiscard]] std::expected<FileCheck, AppError> check_file(db::Db& db, platform::Platform& platform,
                                                            Kind kind, std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::int64_t year_id, std::optional<Date> cutoff,
                                                            Date today);

// Every row of the upload with its problems; writes nothing.
[[nodiscard]] std::expected<ImportPreview, AppError> preview(db::Db& db, platform::Platform& platform,
                                                             const UploadTable& table, std::int64_t year_id,
                                                             std::optional<Date> cutoff, Date today);
// Checks the upload again and, only when no row has a problem, writes it all in one transaction;
// gives the number of items written.
[[nodiscard]] std::expected<std::int64_t, AppError> run(db::Db& db, platform::Platform& platform,
                                                        const UploadTable& table, std::int64_t year_id,
                                                        std::optional<Date> cutoff, Date today);
// Writes the items, the "import" audit row and, for balances, the setting "import.cutoff", in one
// transaction that leaves nothing behind when any write fails.
[[nodiscard]] std::expected<void, DbError> import_tx(db::Db& db, const std::vector<ImportItem>& items,
                                                     Date today, std::int64_t year_id,
                                                     const std::optional<std::string>& cutoff, Kind kind,
                                                     std::int64_t count, std::string_view file_name);

}  // namespace quorva::import
