#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/workbook_reader.hpp"

// The parts of an Office Open XML workbook that its first sheet's cells need besides the sheet itself:
// where they are, as the workbook's relationships say, the shared strings and the number formats.
namespace quorva::import {

class ZipParts;

// The spreadsheet namespace of the workbook's parts: transitional, as nearly every writer saves, or strict.
inline constexpr std::string_view kMainNamespaces[] = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main"};

struct XlsxParts {
  std::string sheet;  // the first sheet's part
  std::optional<std::string> shared_strings;
  std::optional<std::string> styles;
  bool date1904 = false;
};

// The part a relationship of the source part names: from the package root when the target starts
// with "/", else beside the source part; "." and ".." resolved. Without the leading "/".
std::string resolve_target(std::string_view source_part, std::string_view target);

// The parts of the workbook xl/workbook.xml: CantOpen when it can't be read, NoSheets when it lists no
// sheet, SheetUnreadable when its relationships name no part for the first sheet.
std::expected<XlsxParts, WorkbookFailure> find_xlsx_parts(const ZipParts& zip);

// The texts of a shared-strings part, rich text runs joined and phonetic guides left out; throws on
// XML that can't be parsed.
std::vector<std::string> read_shared_strings(std::string_view xml);

// For each cell format of a styles part, in order, whether its number format shows a date; throws on
// XML that can't be parsed.
std::vector<bool> read_date_formats(std::string_view xml);

}  // namespace quorva::import
