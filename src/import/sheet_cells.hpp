#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "import/cell_text.hpp"
#include "import/sheet_rows.hpp"
#include "import/workbook_reader.hpp"

// The typed cells of a first sheet as the .xlsx and .xls readers find them, in whatever order the file
// has them, and the rows they make: a number is a date by its cell format, a shared string's text is
// held once however many cells use it, and of two cells at one place the later one wins.
namespace quorva::import {

// One cell before it becomes text.
struct StoredCell {
  enum class Kind : std::uint8_t { Number, Bool, Shared, Text, IsoDate, Unreadable };
  std::uint32_t row;
  std::uint32_t col;
  Kind kind;
  std::uint32_t format;  // the cell format, which tells a date from a number
  std::uint64_t value;   // the number's bits, 0 or 1, or an index into the shared or own texts
};

class SheetCells {
 public:
  // Each throws SheetError for a place outside the sheet.
  void add_number(std::int64_t row, std::int64_t col, double value, std::uint32_t format);
  void add_bool(std::int64_t row, std::int64_t col, bool value);
  void add_shared(std::int64_t row, std::int64_t col, std::uint64_t index);
  void add_text(std::int64_t row, std::int64_t col, std::string text);
  // A date written as ISO text; one that names no day of the years 1 to 9999 can't be read.
  void add_iso_date(std::int64_t row, std::int64_t col, std::string text);
  void add_unreadable(std::int64_t row, std::int64_t col);

  // The rows; SheetUnreadable when a cell names a shared string the workbook does not have. A number
  // whose format shows a date becomes its date in the workbook's date system.
  std::expected<SheetRows, WorkbookFailure> rows(std::span<const std::string> shared,
                                                 const std::vector<bool>& date_formats, DateSystem dates);

 private:
  void add(std::int64_t row, std::int64_t col, StoredCell::Kind kind, std::uint32_t format,
           std::uint64_t value);

  std::vector<StoredCell> cells_;
  std::vector<std::string> texts_;
};

}  // namespace quorva::import
