#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/sheet_rows.hpp"

// Files for the import tests: the committed fixtures, zips and workbooks made on the spot, and the
// rows a reader gave, laid out for comparing.
namespace quorva::test {

using Bytes = std::vector<std::uint8_t>;

// A file of tests/data/import.
Bytes import_fixture(std::string_view name);
// The workbooks of a folder of tests/data/import by name: unless told, those of corpus, one students
// sheet saved by each real writer.
std::vector<std::string> corpus_files(std::string_view folder = "corpus");
Bytes bytes_of(std::string_view text);
// "data:...;base64," and the bytes, as the office interface sends a file.
std::string data_url(const Bytes& bytes);

// One entry of a zip made by zip_of; declared_size, when set, is the size its directory claims.
struct ZipPart {
  std::string name;
  std::string content;
  std::optional<std::uint32_t> declared_size = std::nullopt;
};
// A zip of stored (uncompressed) entries.
Bytes zip_of(const std::vector<ZipPart>& parts);
// The parts of an .xlsx holding one sheet with this sheetData XML, the shared strings' <si> elements,
// the workbook's <workbookPr> and the inside of the styles part.
std::vector<ZipPart> xlsx_parts(std::string_view sheet_data, std::string_view shared_strings = "",
                                std::string_view workbook_pr = "", std::string_view styles = "");
// An .ods holding one table with this XML.
Bytes ods_of(std::string_view table_xml);
// An .xlsx written by libxlsxwriter with these rows of text (constant_memory writes inline strings).
Bytes xlsx_of(const std::vector<std::vector<std::string>>& rows, bool constant_memory);
// An OLE2 compound file holding these streams (each made at least 4 KB, so they live in normal sectors).
Bytes compound_file_of(const std::vector<std::pair<std::u16string, Bytes>>& streams);
// An OLE2 compound file holding the streams EncryptionInfo and EncryptedPackage, as Excel's
// password-protected .xlsx files are (the content is filler, not a real encryption).
Bytes encrypted_xlsx();
// One BIFF record: its type, its length and its data.
Bytes biff(std::uint16_t type, const Bytes& data);
// An Excel 97-2003 workbook of one sheet: the workbook's records between its BOF and the sheet's entry,
// and the sheet's records between its BOF and EOF.
Bytes xls_of(const Bytes& globals, const Bytes& sheet);
// A CSV of the rows, fields joined by the delimiter and quoted where they hold one, a quote or a line end.
std::string csv_of(const std::vector<std::vector<std::string>>& rows, char delimiter = ',');

// The kept rows as line and cells, each row's cells laid out densely up to its last one, a cell the
// reader couldn't read as the mark.
inline constexpr std::string_view kUnreadableMark = "<unreadable>";
using LaidOutRows = std::vector<std::pair<std::int64_t, std::vector<std::string>>>;
LaidOutRows laid_out(const import::SheetRows& rows);

}  // namespace quorva::test
