#pragma once
#include <cstdint>
#include <expected>
#include <span>

#include "import/sheet_rows.hpp"

namespace quorva::platform {
class Platform;
}

// Reading the first sheet of a workbook whatever its format, told by its content: an Excel 97-2003
// file (freexl), an Office Open XML workbook, also macro-enabled, or an OpenDocument spreadsheet.
namespace quorva::import {

// Why a workbook gave no rows, in the order the import tests it.
enum class WorkbookFailure {
  CantOpen,         // not a workbook of these formats, damaged, encrypted, or a part too large
  NoSheets,         // a workbook without sheets
  SheetUnreadable,  // the first sheet is damaged, or holds a cell beyond XFD1048576
};

// The largest uncompressed part of a zipped workbook that is read: a sheet of 3,000 rows is a few
// megabytes, and a part declaring more is refused before it is inflated.
inline constexpr std::uint64_t kLargestPart = 64ull * 1024 * 1024;
// The size of a sheet: Excel's 1,048,576 rows by 16,384 columns (XFD).
inline constexpr std::int64_t kSheetRows = 1'048'576;
inline constexpr std::int64_t kSheetColumns = 16'384;

// The rows of the workbook's first sheet. No library exception leaves.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_workbook(platform::Platform& platform,
                                                                      std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
