/*
 * Collects typed cells in the order a reader finds them and turns them into rows. Each add_ call
 * checks the place and appends a StoredCell whose value is a number's bits, a boolean, or an index
 * into the workbook's shared texts or into this object's own texts_. rows() hands both to a
 * RowBuilder. It sorts the cells by row and column, groups each row, turns each cell into text and
 * passes the row to a RowCollector. Once the collector keeps no more rows, a row that surely shows
 * is only counted, and its texts are not copied.
 */
#include "import/sheet_cells.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/text.hpp"
#include "import/cell_text.hpp"
#include "import/workbook_formats.hpp"

namespace quorva::import {
namespace {

using Kind = StoredCell::Kind;

// Holds references to the owner's texts and to the date-format table, so it must not outlive the
// SheetCells::rows call that makes it.
class RowBuilder {
 public:
  RowBuilder(const std::vector<std::string>& texts, std::span<const std::string> shared,
             const std::vector<bool>& date_formats, DateSystem dates)
      : texts_(texts), shared_(shared), date_formats_(date_formats), dates_(dates) {
    // Trims each shared string once to mark whether it is only white space, so surely_not_blank
    // never has to trim a long string again for each row.
    shared_blank_.reserve(shared.size());
    for (const std::string& text : shared)
      shared_blank_.push_back(trim_white(text).empty());
  }

  std::expected<SheetRows, WorkbookFailure> build(std::vector<StoredCell>& all) {
    // The sort is stable, so of two cells at one place the one added later stays behind the other,
    // and add_row keeps that later one.
    std::ranges::stable_sort(all, [](const StoredCell& a, const StoredCell& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    RowCollector rows(std::nullopt);
    for (std::size_t first = 0; first < all.size();) {
      std::size_t end = first;
      while (end < all.size() && all[end].row == all[first].row)
        ++end;
      if (!add_row(rows, std::span(all).subspan(first, end - first)))
        return std::unexpected(WorkbookFailure::SheetUnreadable);
      first = end;
    }
    return rows.take();
  }

 private:
  // False when a cell names a shared string that the workbook does not have.
  bool add_row(RowCollector& rows, std::span<const StoredCell> row) {
    // This check runs before the counting shortcut, so even a row that is only counted fails the
    // whole sheet when it has a bad index.
    for (const StoredCell& cell : row)
      if (cell.kind == Kind::Shared && cell.value >= shared_.size()) return false;
    // A row past the kept ones is only counted: its texts are never copied, however long a shared
    // string that every row repeats.
    if (!rows.keeps_another() && surely_not_blank(row)) {
      rows.count_row(row.front().row);
      return true;
    }
    std::vector<CellRun> runs;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i + 1 < row.size() && row[i + 1].col == row[i].col) continue;  // a later value replaced it
      std::optional<std::string> text = text_of(row[i]);
      // An unreadable cell keeps its column with empty text, so the import can refuse the row
      // instead of reading it as empty.
      const bool unreadable = !text;
      runs.push_back(CellRun{row[i].col, 1, unreadable ? std::string() : std::move(*text), unreadable,
                             holds_date(row[i])});
    }
    rows.add_row(row.front().row, std::move(runs));
    return true;
  }

  // A boolean, an unreadable cell or a shared string with more than white space always shows; other
  // cells are judged by their text when the row is built.
  bool surely_not_blank(std::span<const StoredCell> row) const {
    return std::ranges::any_of(row, [&](const StoredCell& cell) {
      return cell.kind == Kind::Bool || cell.kind == Kind::Unreadable ||
             (cell.kind == Kind::Shared && !shared_blank_[cell.value]);
    });
  }

  bool shows_date(std::uint32_t format) const {
    // A format index beyond the table is not a date.
    return format < date_formats_.size() && date_formats_[format];
  }

  bool holds_date(const StoredCell& cell) const {
    return cell.kind == Kind::IsoDate || (cell.kind == Kind::Number && shows_date(cell.format));
  }

  // The cell's text; nothing for a cell that can't be read.
  std::optional<std::string> text_of(const StoredCell& cell) const {
    switch (cell.kind) {
      case Kind::Number: {
        // The value holds the double's bits exactly as add_number stored them.
        const double value = std::bit_cast<double>(cell.value);
        return shows_date(cell.format) ? serial_date_text(value, dates_) : number_text(value);
      }
      case Kind::Bool:
        return cell.value != 0 ? "true" : "false";
      case Kind::Shared:
        return shared_[cell.value];
      case Kind::Text:
        return texts_[cell.value];
      case Kind::IsoDate: {
        // An empty date part makes the cell unreadable.
        std::string date = iso_date_part(trim_white(texts_[cell.value]));
        if (date.empty()) return std::nullopt;
        return date;
      }
      case Kind::Unreadable:
        break;
    }
    return std::nullopt;
  }

  const std::vector<std::string>& texts_;
  std::span<const std::string> shared_;
  const std::vector<bool>& date_formats_;
  std::vector<bool> shared_blank_;
  DateSystem dates_;
};

}  // namespace

void SheetCells::add(std::int64_t row, std::int64_t col, StoredCell::Kind kind, std::uint32_t format,
                     std::uint64_t value) {
  // A negative place, or one at or past the sheet limits, throws before anything is stored.
  if (row < 0 || col < 0 || row >= kSheetRows || col >= kSheetColumns) throw SheetError{};
  cells_.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), kind, format, value});
}

void SheetCells::add_number(std::int64_t row, std::int64_t col, double value, std::uint32_t format) {
  // No spreadsheet holds an infinity or a NaN: such bits are no number it could show.
  if (!std::isfinite(value)) return add_unreadable(row, col);
  // The double travels as its raw bits in the 64-bit value field.
  add(row, col, Kind::Number, format, std::bit_cast<std::uint64_t>(value));
}

void SheetCells::add_bool(std::int64_t row, std::int64_t col, bool value) {
  // Booleans and texts carry format 0, because only numbers are judged by their format.
  add(row, col, Kind::Bool, 0, value ? 1 : 0);
}

void SheetCells::add_shared(std::int64_t row, std::int64_t col, std::uint64_t index) {
  add(row, col, Kind::Shared, 0, index);
}

void SheetCells::add_text(std::int64_t row, std::int64_t col, std::string text) {
  // The text's index is its position in texts_, which is the last slot just filled.
  texts_.push_back(std::move(text));
  add(row, col, Kind::Text, 0, texts_.size() - 1);
}

void SheetCells::add_iso_date(std::int64_t row, std::int64_t col, std::string text) {
  texts_.push_back(std::move(text));
  add(row, col, Kind::IsoDate, 0, texts_.size() - 1);
}

void SheetCells::add_unreadable(std::int64_t row, std::int64_t col) {
  add(row, col, Kind::Unreadable, 0, 0);
}

std::expected<SheetRows, WorkbookFailure> SheetCells::rows(std::span<const std::string> shared,
                                                           const std::vector<bool>& date_formats,
                                                           DateSystem dates) {
  // The builder sorts cells_ in place and reads it there.
  return RowBuilder(texts_, shared, date_formats, dates).build(cells_);
}

}  // namespace quorva::import
