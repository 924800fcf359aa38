/*
 * Turns an uploaded CSV or workbook file into checked rows of one kind and writes them.
 * read_upload picks a reader by the file's ending and takes the first row as headings. It matches
 * the headings to the kind's columns and pulls each later row's cells in column order, noting
 * cells that hold a date or can't be read. check_rows runs the kind's checks against the database
 * with problem cells blanked, and builds a preview and the items to write. run checks the table
 * again, refuses it while any row is bad, and then calls import_tx to write everything in one
 * transaction.
 */
#include "import/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/result.hpp"
#include "base/text.hpp"
#include "import/cell_readers.hpp"
#include "import/csv_reader.hpp"
#include "import/kinds.hpp"
#include "import/row_checks.hpp"
#include "import/workbook_reader.hpp"
#include "store/audit.hpp"
#include "store/settings.hpp"
#include "store/transaction.hpp"

namespace quorva::import {
namespace {

enum class FileType { Csv, Workbook };

constexpr std::string_view kWorkbookEndings[] = {".xlsx", ".xls", ".xlsm", ".ods"};

std::optional<FileType> file_type(std::string_view file_name) {
  // A name under four characters can't end in any accepted ending; endings are compared in
  // lowercase, so "Fees.XLSX" counts as a workbook.
  if (file_name.size() < 4) return std::nullopt;
  const std::string lower = lower_ascii(file_name);
  if (lower.ends_with(".csv")) return FileType::Csv;
  for (const std::string_view ending : kWorkbookEndings)
    if (lower.ends_with(ending)) return FileType::Workbook;
  return std::nullopt;
}

std::string_view workbook_message(WorkbookFailure failure) {
  // SheetUnreadable, and any value outside the enum, fall through to the message after the switch.
  switch (failure) {
    case WorkbookFailure::CantOpen:
      return "Couldn't open the Excel file. Save it as .xlsx and try again.";
    case WorkbookFailure::NoSheets:
      return "The Excel file has no sheets.";
    case WorkbookFailure::TooSlow:
      return "Couldn't read the file: it took too long. Save a copy with only the rows to import and try "
             "again.";
    case WorkbookFailure::Stopped:
      return "Quorva is closing, so the file wasn't read.";
    case WorkbookFailure::SheetUnreadable:
      break;
  }
  return "Couldn't read the first sheet of the Excel file.";
}

std::expected<SheetRows, AppError> read_rows(platform::Platform& platform, std::string_view file_name,
                                             std::span<const std::uint8_t> bytes, std::stop_token stop) {
  const auto type = file_type(file_name);
  if (!type) return std::unexpected(AppError::failed("Choose an Excel file (.xlsx) or a .csv file."));
  // Only the workbook reader gets the stop token; a CSV error keeps the reader's own description
  // after a fixed prefix.
  if (*type == FileType::Csv) {
    auto rows = read_csv(bytes);
    if (!rows) return std::unexpected(AppError::failed("Couldn't read the CSV file: " + rows.error()));
    return std::move(*rows);
  }
  auto rows = read_workbook(platform, bytes, std::move(stop));
  if (!rows) return std::unexpected(AppError::failed(std::string(workbook_message(rows.error()))));
  return std::move(*rows);
}

// For each column of the kind, the file column that carries it: the leftmost heading equal to the
// column's heading or one of its aliases, each made a key by header_key.
std::vector<std::optional<std::uint32_t>> match_headings(Kind kind, const SheetRow& heading) {
  std::vector<std::pair<std::uint32_t, std::string>> file_keys;
  for (const CellRun& run : heading.cells)
    file_keys.emplace_back(run.col, header_key(run.text));
  std::vector<std::optional<std::uint32_t>> positions;
  for (const ImportColumn& column : columns(kind)) {
    std::unordered_set<std::string> candidates{header_key(column.heading)};
    for (const std::string_view alias : column.aliases)
      candidates.insert(header_key(alias));
    std::optional<std::uint32_t> position;
    for (const auto& [col, key] : file_keys) {
      // An empty key never matches, so a heading cell that header_key empties is passed over even
      // when an alias key is empty too.
      if (!key.empty() && candidates.contains(key)) {
        position = col;
        break;
      }
    }
    // positions[i] belongs to columns(kind)[i]; nothing means the file has no such column.
    positions.push_back(position);
  }
  return positions;
}

std::expected<void, AppError> require_columns(Kind kind,
                                              const std::vector<std::optional<std::uint32_t>>& found) {
  std::vector<std::string_view> missing;
  const auto all = columns(kind);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].required && !found[i]) missing.push_back(all[i].heading);
  if (missing.empty()) return {};
  return std::unexpected(AppError::failed(
      fmt::format("The file is missing these columns: {}. Use Quorva's template, and keep its heading row.",
                  fmt::join(missing, ", "))));
}

std::expected<RowOutcome, AppError> check_row(FileContext& file, Kind kind, const RowCells& row,
                                              std::int64_t line) {
  switch (kind) {
    case Kind::Students:
      return check_student_row(file, row, line);
    case Kind::Teachers:
      return check_teacher_row(file, row, line);
    case Kind::Balances:
      break;
  }
  // Balances, and any value outside the enum, reach the balance check after the switch.
  return check_balance_row(file, row, line);
}

// A date where a date doesn't belong is refused whether or not it could be read: its text would be
// the date's. A CSV file carries no formats, so in a column of rupees a text written as a date is one
// too, or its digits would be read as rupees.
std::optional<std::string_view> date_problem(const ImportColumn& column, const CellRun& run) {
  switch (column.holds) {
    case Holds::Rupees:
      if (run.date || reads_as_date(run.text)) return kDateInAmountCell;
      break;
    case Holds::Class:
      if (run.date) return kDateInClassCell;
      break;
    case Holds::Anything:
      break;
  }
  return std::nullopt;
}

std::optional<std::string_view> cell_problem(const ImportColumn& column, const CellRun& run) {
  // A date problem outranks unreadability, so a cell with both reports the date one.
  if (const auto problem = date_problem(column, run)) return problem;
  if (run.unreadable) return kUnreadableCell;
  return std::nullopt;
}

// The row as the checks read it: a cell with a problem of its own gives them nothing, so an
// opening-balance row looks nobody up beside it.
std::vector<std::string> without_problem_cells(std::vector<std::string> cells,
                                               const std::vector<CellProblem>& problems) {
  // problem.column indexes cells in the kind's column order, the order in which read_upload built
  // them.
  for (const CellProblem& problem : problems)
    cells[problem.column].clear();
  return cells;
}

// A cell's own problem is never taken as empty: it stands over whatever the checks made of the empty
// text, and the row gives nothing to import.
void mark_cell_problems(Kind kind, const std::vector<CellProblem>& problems, RowOutcome& outcome) {
  if (problems.empty()) return;
  // The cell's message replaces any message the checks stored under that column's key, and
  // resetting the item keeps the row out of the import.
  for (const CellProblem& problem : problems)
    outcome.problems[std::string(columns(kind)[problem.column].key)] = problem.message;
  outcome.item.reset();
}

std::string import_detail(Kind kind, std::int64_t count, std::string_view file_name,
                          const std::optional<std::string>& cutoff) {
  nlohmann::json detail;  // keys in ascending order: cutoff, file, rows, what
  // Without a cut-off the key is still written, as JSON null.
  detail["cutoff"] = cutoff ? nlohmann::json(*cutoff) : nlohmann::json(nullptr);
  detail["file"] = file_name;
  detail["rows"] = count;
  detail["what"] = audit_word(kind);
  return detail_text(detail);
}

std::expected<void, DbError> write_item(db::Db& tx, const ImportItem& item, Date today, std::int64_t year_id,
                                        const std::optional<std::string>& cutoff) {
  // At most one branch writes for an item; an alternative that no branch matches writes nothing
  // and succeeds.
  if (const auto* student = std::get_if<StudentItem>(&item)) {
    TRY(write_student(tx, student->input, student->valid, today));
  } else if (const auto* teacher = std::get_if<TeacherItem>(&item)) {
    TRY(write_teacher(tx, teacher->input, teacher->valid));
  } else if (const auto* balance = std::get_if<OpeningBalance>(&item)) {
    // Nothing refers to opening_balances, so a second import for the student and year replaces the row.
    TRY(
        tx.run("INSERT OR REPLACE INTO opening_balances "
               "(student_id, academic_year_id, amount, as_of, covers_to, note) "
               "VALUES (?1, ?2, ?3, ?4, ?4, 'Opening balance')",
               balance->student_id, year_id, balance->amount, cutoff));
  } else if (const auto* advance = std::get_if<OpeningAdvance>(&item)) {
    TRY(
        tx.run("INSERT INTO salary_advances (teacher_id, amount, given_on, note) "
               "VALUES (?1, ?2, ?3, 'Opening balance')",
               advance->teacher_id, advance->amount, cutoff));
  }
  return {};
}

}  // namespace

std::expected<UploadTable, AppError> read_upload(platform::Platform& platform, Kind kind,
                                                 std::string_view file_name,
                                                 std::span<const std::uint8_t> bytes, std::stop_token stop) {
  const SheetRows rows = TRY(read_rows(platform, file_name, bytes, std::move(stop)));
  // Only a file with no rows at all fails here; a file with a heading row alone gets through and
  // is refused in check_rows.
  if (rows.rows.empty()) return std::unexpected(AppError::failed("The file is empty."));
  // The heading row is one of the non-blank rows, so 501 non-blank rows make 500 data rows.
  const std::int64_t data_rows = rows.non_blank - 1;
  if (data_rows > kMaxDataRows)
    return std::unexpected(AppError::failed(
        fmt::format("The file has {} rows. Import at most {} at a time.", data_rows, kMaxDataRows)));
  // The first row read is taken as the headings, whatever line it stood on.
  const auto positions = match_headings(kind, rows.rows.front());
  TRY(require_columns(kind, positions));

  UploadTable table{kind, std::string(file_name), {}, {}, {}};
  for (std::size_t i = 1; i < rows.rows.size(); ++i) {
    const SheetRow& row = rows.rows[i];
    std::vector<std::string> cells;
    std::vector<CellProblem> problems;
    cells.reserve(positions.size());
    for (std::size_t column = 0; column < positions.size(); ++column) {
      // A column the file lacks, or a row with no cell there, gives empty text and no cell
      // problem.
      const CellRun* run = positions[column] ? row.find(*positions[column]) : nullptr;
      // Cells are stored trimmed, but the problem checks read the untrimmed run.
      cells.emplace_back(run ? trim_white(run->text) : std::string_view());
      if (!run) continue;
      if (const auto problem = cell_problem(columns(kind)[column], *run))
        problems.push_back({column, *problem});
    }
    // lines, rows and cell_problems grow together, so one index names the same row in each.
    table.lines.push_back(row.line);
    table.rows.push_back(std::move(cells));
    table.cell_problems.push_back(std::move(problems));
  }
  return table;
}

std::expected<FileCheck, AppError> check_rows(db::Db& db, platform::Platform& platform,
                                              const UploadTable& table, std::int64_t year_id,
                                              std::optional<Date> cutoff, Date today) {
  if (table.rows.empty())
    return std::unexpected(AppError::failed("The file has headings but no rows to import."));
  // A balance file needs a cut-off, which its balance and advance rows take as their date when
  // written.
  if (table.kind == Kind::Balances && !cutoff)
    return std::unexpected(AppError::failed("Choose the cut-off date first."));
  FileContext file{db, platform, year_id, today, TRY(open_batches_by_code(db, year_id)), {}, {}, {}};
  // The reverse map, from batch id to code, is filled from the same open batches.
  for (const auto& [code, batch] : file.batches)
    file.codes[batch.id] = code;

  FileCheck check;
  check.preview.kind = table.kind;
  for (const ImportColumn& column : columns(table.kind))
    check.preview.columns.push_back({std::string(column.key), std::string(column.heading)});
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const std::vector<CellProblem>& cell_problems = table.cell_problems[i];
    std::vector<std::string> readable;
    // The row is copied only when some cell must be blanked; otherwise the table's own cells are
    // read.
    if (!cell_problems.empty()) readable = without_problem_cells(table.rows[i], cell_problems);
    const RowCells row(table.kind, cell_problems.empty() ? table.rows[i] : readable);
    RowOutcome outcome = TRY(check_row(file, table.kind, row, table.lines[i]));
    mark_cell_problems(table.kind, cell_problems, outcome);
    // A row counts as bad once, however many problems it holds.
    if (!outcome.problems.empty()) ++check.preview.bad;
    if (outcome.item) check.items.push_back(std::move(*outcome.item));
    // The preview shows the cells as read, including any that were blanked for the checks.
    check.preview.rows.push_back(
        PreviewRow{table.lines[i], table.rows[i], std::move(outcome.problems), std::move(outcome.note)});
  }
  return check;
}

std::expected<FileCheck, AppError> check_file(db::Db& db, platform::Platform& platform, Kind kind,
                                              std::string_view file_name, std::span<const std::uint8_t> bytes,
                                              std::int64_t year_id, std::optional<Date> cutoff, Date today) {
  const UploadTable table = TRY(read_upload(platform, kind, file_name, bytes));
  return check_rows(db, platform, table, year_id, cutoff, today);
}

std::expected<ImportPreview, AppError> preview(db::Db& db, platform::Platform& platform,
                                               const UploadTable& table, std::int64_t year_id,
                                               std::optional<Date> cutoff, Date today) {
  // The items are dropped; only the preview is kept.
  FileCheck check = TRY(check_rows(db, platform, table, year_id, cutoff, today));
  return std::move(check.preview);
}

std::expected<std::int64_t, AppError> run(db::Db& db, platform::Platform& platform, const UploadTable& table,
                                          std::int64_t year_id, std::optional<Date> cutoff, Date today) {
  // The table is checked again against the database as it stands now, so nothing rests on an
  // earlier preview.
  const FileCheck check = TRY(check_rows(db, platform, table, year_id, cutoff, today));
  const std::int64_t bad = check.preview.bad;
  // One bad row gets a singular message, and more than one a plural message.
  if (bad == 1)
    return std::unexpected(
        AppError::failed("1 row still has problems. Fix them in the file and upload it again."));
  if (bad > 1)
    return std::unexpected(AppError::failed(
        fmt::format("{} rows still have problems. Fix them in the file and upload it again.", bad)));
  std::optional<std::string> cutoff_text;
  if (cutoff) cutoff_text = date_text(*cutoff);
  // The count is of items to write; it goes into the audit detail and is what the caller gets
  // back.
  const auto count = static_cast<std::int64_t>(check.items.size());
  if (auto written =
          import_tx(db, check.items, today, year_id, cutoff_text, table.kind, count, table.file_name);
      !written)
    return std::unexpected(AppError::from(written.error()));
  return count;
}

std::expected<void, DbError> import_tx(db::Db& db, const std::vector<ImportItem>& items, Date today,
                                       std::int64_t year_id, const std::optional<std::string>& cutoff,
                                       Kind kind, std::int64_t count, std::string_view file_name) {
  // Every item, the audit entry and the cut-off setting share one transaction; TRY returns the
  // first error from the lambda, so no later write is attempted.
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    for (const ImportItem& item : items)
      TRY(write_item(tx, item, today, year_id, cutoff));
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "import",
              import_detail(kind, count, file_name, cutoff)));
    // Only balance imports store a cut-off, and store an empty string when there was none.
    if (kind == Kind::Balances) TRY(set_setting(tx, "import.cutoff", cutoff.value_or("")));
    return {};
  });
}

}  // namespace quorva::import
