#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows every reader gives, whatever the file: sparse, with their lines, only as many as an import
// can use kept and the rest counted, so that a stray cell far down or far right costs nothing.
namespace quorva::import {

// The most data rows one upload may hold.
inline constexpr std::int64_t kMaxDataRows = 3000;

// Columns col to col + span - 1 of a row, all holding the same text (a spreadsheet's repeated cells).
struct CellRun {
  std::uint32_t col = 0;
  std::uint32_t span = 1;
  std::string text;
  // A cell the reader found but could not turn into text (a type it doesn't know, a formula without
  // its value): its text is empty, and the import refuses the row rather than read it as empty.
  bool unreadable = false;
  // A date, also one that could not be read: a number in a date format or a date cell. Its text is a
  // date's, never the number typed, so an amount column refuses it.
  bool date = false;
};

// One row that is not blank: its line in the file and its cells in column order, none empty but for
// the unreadable ones.
struct SheetRow {
  std::int64_t line = 0;
  std::vector<CellRun> cells;
  // The cells in the column, or nothing.
  const CellRun* find(std::uint32_t col) const;
  // The text in the column, or the empty text.
  std::string_view at(std::uint32_t col) const;
};

// The rows of a file that are not blank: the heading row and at most kMaxDataRows + 1 data rows
// kept, and the count of all of them.
struct SheetRows {
  std::vector<SheetRow> rows;
  std::int64_t non_blank = 0;
};

// Gathers the rows of one sheet or CSV text as a reader finds them, in ascending order.
class RowCollector {
 public:
  // The row index that is line 1: given (a CSV's first record), or nothing for the first row that
  // holds a value (a sheet's used range).
  explicit RowCollector(std::optional<std::int64_t> origin) : origin_(origin) {}

  // Adds the row at the index, and copies - 1 more rows just like it below it. Texts that are not
  // valid UTF-8 are repaired here, for every reader.
  void add_row(std::int64_t index, std::vector<CellRun> cells, std::int64_t copies = 1);
  // True while one more row that is not blank would be kept with its cells.
  bool keeps_another() const;
  // Counts the row at the index, known not to be blank, without its cells.
  void count_row(std::int64_t index);
  SheetRows take() { return std::move(rows_); }

 private:
  std::optional<std::int64_t> origin_;
  SheetRows rows_;
};

}  // namespace quorva::import
