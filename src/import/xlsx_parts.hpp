#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/cell_text.hpp"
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
  DateSystem dates = DateSystem::From1900;
};

// The part a relationship of the source part names: from the package root when the target starts
// with "/", else beside the source part; "." and ".." resolved. Without the leading "/".
std::string resolve_target(std::string_view source_part, std::string_view target);

// The parts of the workbook xl/workbook.xml: CantOpen when it can't be read, NoSheets when it lists no
// sheet, SheetUnreadable when its relationships name no part for the first sheet.
std::expected<XlsxParts, WorkbookFailure> find_xlsx_parts(const ZipParts& zip);

// The text of a shared or inline string's <t> with its _xHHHH_ escapes decoded. Excel writes each
// character XML can't hold (a carriage return, other control characters) as its UTF-16 unit in four
// hexadecimal digits, and an underscore that would start such an escape as _x005F_. A surrogate unit
// without its partner is no character: it reads as U+FFFD, as the .xls reader reads one.
std::string decode_escapes(std::string_view text);

// The texts of a shared-strings part, rich text runs joined and phonetic guides left out, escapes
// decoded; throws on XML that can't be parsed.
std::vector<std::string> read_shared_strings(std::string_view xml);

// For each cell format of a styles part, in order, whether its number format shows a date; throws on
// XML that can't be parsed.
std::vector<bool> read_date_formats(std::string_view xml);

}  // namespace quorva::import
