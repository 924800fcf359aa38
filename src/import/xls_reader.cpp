// Excel 97-2003 workbooks through freexl, which reads files by path alone: the bytes go into a memory
// file, never onto a disk. freexl gives formula cells no value, so they read as empty.
#include <freexl.h>

#include <string>
#include <vector>

#include "import/cell_text.hpp"
#include "import/workbook_formats.hpp"
#include "platform/platform_linux.hpp"

namespace quorva::import {
namespace {

// Closes the handle, which freexl wants also after a failed open.
class Workbook {
 public:
  Workbook() = default;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook() {
    if (handle_ != nullptr) freexl_close(handle_);
  }
  const void** out() { return &handle_; }
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

std::string text_of(const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_INT:
      return std::to_string(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return number_text(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
      return cell.value.text_value != nullptr ? std::string(cell.value.text_value) : std::string();
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:  // "YYYY-MM-DD HH:MM:SS": the date part
      return cell.value.text_value != nullptr
                 ? iso_date_part(std::string_view(cell.value.text_value).substr(0, 10))
                 : std::string();
    default:
      return {};
  }
}

}  // namespace

std::expected<SheetRows, WorkbookFailure> read_xls(std::span<const std::uint8_t> bytes,
                                                   const FirstSheetStarted& started) {
  auto file = platform::open_memory_file(bytes);
  if (!file) return std::unexpected(WorkbookFailure::CantOpen);
  Workbook workbook;
  if (freexl_open((*file)->path().c_str(), workbook.out()) != FREEXL_OK)
    return std::unexpected(WorkbookFailure::CantOpen);
  unsigned int password = 0;
  if (freexl_get_info(workbook.get(), FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK ||
      password == FREEXL_BIFF_OBFUSCATED)
    return std::unexpected(WorkbookFailure::CantOpen);
  unsigned int sheets = 0;
  if (freexl_get_info(workbook.get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
    return std::unexpected(WorkbookFailure::CantOpen);
  if (sheets == 0) return std::unexpected(WorkbookFailure::NoSheets);
  if (started) started();
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(workbook.get(), 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(workbook.get(), &rows, &columns) != FREEXL_OK)
    return std::unexpected(WorkbookFailure::SheetUnreadable);

  RowCollector collected(std::nullopt);
  for (unsigned int row = 0; row < rows; ++row) {
    std::vector<CellRun> cells;
    for (unsigned short col = 0; col < columns; ++col) {
      FreeXL_CellValue cell{};
      if (freexl_get_cell_value(workbook.get(), row, col, &cell) != FREEXL_OK)
        return std::unexpected(WorkbookFailure::SheetUnreadable);
      std::string text = text_of(cell);
      if (!text.empty()) cells.push_back(CellRun{col, 1, std::move(text)});
    }
    collected.add_row(row, std::move(cells));
  }
  return collected.take();
}

}  // namespace quorva::import
