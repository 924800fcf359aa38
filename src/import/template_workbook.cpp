/*
 * Builds an import template as .xlsx bytes with libxlsxwriter, writing into a platform memory
 * file. template_workbook opens a workbook on that file's path and creates the three shared
 * formats first, since both sheets use them. It then writes the kind's data sheet (styled
 * headings, frozen first row, text-formatted columns) and a "How to fill" sheet that repeats each
 * column's help. Each libxlsxwriter step is checked, and the first failure ends the build with a
 * "Couldn't make the template" error. Only after workbook_close has written the file are its bytes
 * read back.
 */
#include "import/template_workbook.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace quorva::import {
namespace {

// A data column's width is its heading length plus kWidthPadding, but never less than
// kShortestWidth. For example, "name" gives 4 + 6 = 10, which is raised to 16. A 14-character
// heading gives 20.
constexpr double kShortestWidth = 16;
constexpr double kWidthPadding = 6;
constexpr std::uint8_t kTextFormat = 49;
constexpr std::uint32_t kHeadingInk = 0x14133B;
constexpr std::uint32_t kHeadingGround = 0xE8E8FD;
// kHelpWidths and kHelpHeadings are indexed together by the help sheet's column number, 0 to 3,
// which the loops in write_help rely on.
constexpr double kHelpWidths[] = {26, 11, 70, 22};
constexpr const char* kHelpHeadings[] = {"Column", "Required?", "How to fill it", "Example"};
constexpr const char* kFirstNote =
    "Fill one row per person on the first sheet, starting from row 2. Columns marked * are required.";
constexpr const char* kBalancesNote =
    "Import students and teachers first. You choose the cut-off date when you upload this file.";

AppError template_error(std::string_view what) {
  return AppError::failed("Couldn't make the template: " + std::string(what));
}

// Frees the workbook if it was never closed, so that a refused step leaks nothing.
struct WorkbookDeleter {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

struct Formats {
  lxw_format* heading;
  lxw_format* text;
  lxw_format* bold;
};

// The formats belong to the workbook. If any of the three can't be allocated, the whole template
// fails before any sheet is added.
std::expected<Formats, AppError> make_formats(lxw_workbook* workbook) {
  Formats formats{workbook_add_format(workbook), workbook_add_format(workbook),
                  workbook_add_format(workbook)};
  if (!formats.heading || !formats.text || !formats.bold)
    return std::unexpected(template_error("no memory for a format"));
  format_set_bold(formats.heading);
  format_set_font_color(formats.heading, kHeadingInk);
  format_set_pattern(formats.heading, LXW_PATTERN_SOLID);
  format_set_bg_color(formats.heading, kHeadingGround);
  // Excel's built-in Text format "@", so that what is typed later (ten-digit phones, dates, amounts)
  // stays as typed.
  format_set_num_format_index(formats.text, kTextFormat);
  format_set_bold(formats.bold);
  return formats;
}

// Turns a libxlsxwriter status into a template error that carries the library's own message.
std::expected<void, AppError> check(lxw_error error) {
  if (error != LXW_NO_ERROR) return std::unexpected(template_error(lxw_strerror(error)));
  return {};
}

std::expected<lxw_worksheet*, AppError> add_sheet(lxw_workbook* workbook, std::string_view name) {
  // The name is copied into a std::string to get a null-terminated string. The copy lives until
  // the end of this statement.
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, std::string(name).c_str());
  if (!sheet) return std::unexpected(template_error("couldn't add the sheet " + std::string(name)));
  return sheet;
}

// The heading cell gets " *" when the column is required, but the width is computed from the bare
// heading. Giving each column the text format makes later entries in its cells stay text.
std::expected<void, AppError> write_headings(lxw_workbook* workbook, Kind kind, const Formats& formats) {
  auto sheet = add_sheet(workbook, sheet_name(kind));
  if (!sheet) return std::unexpected(sheet.error());
  lxw_col_t col = 0;
  for (const ImportColumn& column : columns(kind)) {
    const std::string heading = std::string(column.heading) + (column.required ? " *" : "");
    const double width = std::max(static_cast<double>(column.heading.size()) + kWidthPadding, kShortestWidth);
    if (auto r = check(worksheet_write_string(*sheet, 0, col, heading.c_str(), formats.heading)); !r)
      return r;
    if (auto r = check(worksheet_set_column(*sheet, col, col, width, formats.text)); !r) return r;
    ++col;
  }
  // Freezing at row 1, column 0 keeps the heading row in view while the sheet scrolls.
  worksheet_freeze_panes(*sheet, 1, 0);
  return {};
}

std::expected<void, AppError> write_cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col,
                                         std::string_view text, lxw_format* format = nullptr) {
  // An empty text writes nothing, so a column with no help or example leaves that cell blank.
  if (text.empty()) return {};
  return check(worksheet_write_string(sheet, row, col, std::string(text).c_str(), format));
}

std::expected<void, AppError> write_help(lxw_workbook* workbook, Kind kind, const Formats& formats) {
  auto sheet = add_sheet(workbook, "How to fill");
  if (!sheet) return std::unexpected(sheet.error());
  for (lxw_col_t col = 0; col < 4; ++col)
    if (auto r = write_cell(*sheet, 0, col, kHelpHeadings[col], formats.bold); !r) return r;
  // Help rows start at row 1, one per column, in the same order as the data sheet's headings.
  lxw_row_t row = 1;
  for (const ImportColumn& column : columns(kind)) {
    for (const auto& [col, text] : {std::pair<lxw_col_t, std::string_view>{0, column.heading},
                                    {1, column.required ? "Yes" : "No"},
                                    {2, column.help},
                                    {3, column.example}})
      if (auto r = write_cell(*sheet, row, col, text); !r) return r;
    ++row;
  }
  // The notes sit after one blank row. With 5 columns, help rows are 1 to 5, row 6 stays blank,
  // the first note goes in row 7, and the balances note in row 8.
  const auto n = static_cast<lxw_row_t>(columns(kind).size());
  if (auto r = write_cell(*sheet, n + 2, 0, kFirstNote); !r) return r;
  if (kind == Kind::Balances)
    if (auto r = write_cell(*sheet, n + 3, 0, kBalancesNote); !r) return r;
  for (lxw_col_t col = 0; col < 4; ++col)
    if (auto r = check(worksheet_set_column(*sheet, col, col, kHelpWidths[col], nullptr)); !r) return r;
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, AppError> template_workbook(platform::Platform& platform,
                                                                     Kind kind) {
  // The memory file starts empty; libxlsxwriter fills it at close.
  auto file = platform.memory_file({});
  if (!file) return std::unexpected(template_error(file.error()));
  WorkbookPtr workbook(workbook_new((*file)->path().c_str()));
  if (!workbook) return std::unexpected(template_error("couldn't start a workbook"));
  auto formats = make_formats(workbook.get());
  if (!formats) return std::unexpected(formats.error());
  if (auto r = write_headings(workbook.get(), kind, *formats); !r) return std::unexpected(r.error());
  if (auto r = write_help(workbook.get(), kind, *formats); !r) return std::unexpected(r.error());
  // Closing writes the file and frees the workbook, whatever it answers.
  const lxw_error closed = workbook_close(workbook.release());
  if (auto r = check(closed); !r) return std::unexpected(r.error());
  // The content can only be read after the close, because that is when the file is written.
  auto content = (*file)->content();
  if (!content) return std::unexpected(template_error(content.error()));
  return std::move(*content);
}

}  // namespace quorva::import
