// Office Open XML workbooks, read with orcus's zip and SAX parsers but not its import filter: orcus
// 0.17's filter finds no sheet whose relationship names it from the package root (as openpyxl writes
// it), reads an empty shared string as the one before it, judges a workbook's own number format by
// its id alone, and hands no factory inline strings, error values, typed dates or the 1904 origin.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "import/cell_text.hpp"
#include "import/sheet_cells.hpp"
#include "import/workbook_formats.hpp"
#include "import/xlsx_parts.hpp"
#include "import/xml_handler.hpp"

namespace quorva::import {
namespace {

struct Place {
  std::int64_t row;
  std::int64_t col;
};

// "A1", "$B$7": the column letters and the row number; thrown out when they name no cell of a sheet.
Place read_address(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '$') ++at;
  std::int64_t col = 0;
  const std::size_t letters = at;
  while (at < text.size() && at - letters < 4 && text[at] >= 'A' && text[at] <= 'Z')
    col = col * 26 + (text[at++] - 'A' + 1);
  if (at < text.size() && text[at] == '$') ++at;
  std::int64_t row = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), row);
  if (col == 0 || error != std::errc{} || end != text.data() + text.size() || row < 1 || row > kSheetRows ||
      col > kSheetColumns)
    throw SheetError{};
  return {row - 1, col - 1};
}

template <typename Number>
std::optional<Number> whole_text_as(std::string_view text) {
  text = trim_white(text);
  Number number{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The cells of the first sheet, placed by their reference, or next to the one before when a row or
// cell has none (as Excel reads them).
class SheetHandler : public XmlHandler {
 public:
  explicit SheetHandler(SheetCells& cells) : cells_(cells) {}

  void start_element(const orcus::sax_ns_parser_element& element) {
    if (namespace_in(element.ns, kMainNamespaces)) start_main_element(element.name);
    forget_attributes();
  }

  void end_element(const orcus::sax_ns_parser_element& element) {
    if (!namespace_in(element.ns, kMainNamespaces)) return;
    const std::string_view name = element.name;
    if (name == "c") {
      end_cell();
    } else if (name == "v") {
      reading_ = nullptr;
    } else if (name == "t") {
      end_inline_text();
    } else if (name == "is") {
      inline_ = false;
    } else if (name == "rPh") {
      phonetic_ = false;
    }
  }

  void characters(std::string_view text, bool) {
    if (reading_) reading_->append(text);
  }

 private:
  void start_main_element(std::string_view name) {
    if (name == "row") {
      start_row();
    } else if (name == "c") {
      start_cell();
    } else if (in_cell_) {
      if (name == "f") formula_ = true;
      if (name == "v") {
        has_value_ = true;
        reading_ = &value_;
      }
      if (name == "is") inline_ = true;
      if (name == "rPh") phonetic_ = true;
      if (name == "t" && inline_ && !phonetic_) {
        reading_ = &value_;
        run_start_ = value_.size();
      }
    }
  }

  // Each run of an inline string decodes its own escapes.
  void end_inline_text() {
    reading_ = nullptr;
    if (!run_start_) return;
    std::string decoded = decode_escapes(std::string_view(value_).substr(*run_start_));
    value_.replace(*run_start_, std::string::npos, decoded);
    run_start_.reset();
  }

  // A row whose number names no row of the sheet, or one without a number after the sheet's last row,
  // is damage: no writer saves one, and counting on from it would overflow.
  void start_row() {
    const auto r = attribute_value("r");
    const auto number = r ? whole_text_as<std::int64_t>(*r) : row_ + 2;  // counted from 1
    if (!number || *number < 1 || *number > kSheetRows) throw SheetError{};
    row_ = *number - 1;
    col_ = -1;
  }

  void start_cell() {
    if (const auto r = attribute_value("r")) {
      const Place place = read_address(*r);
      row_ = place.row;
      col_ = place.col;
    } else {
      ++col_;
    }
    type_ = attribute_value("t").value_or("n");
    format_ = whole_text_as<std::uint32_t>(attribute_value("s").value_or("")).value_or(0);
    in_cell_ = true;
    formula_ = has_value_ = inline_ = phonetic_ = false;
    reading_ = nullptr;
    run_start_.reset();
    value_.clear();
  }

  void end_cell() {
    in_cell_ = false;
    reading_ = nullptr;
    if (type_ == "inlineStr") return cells_.add_text(row_, col_, std::move(value_));
    // A formula never calculated keeps no value; a cell without a formula or a value is empty.
    if (!has_value_ || (value_.empty() && type_ != "str")) {
      if (formula_) cells_.add_unreadable(row_, col_);
      return;
    }
    if (type_ == "n") {
      const auto number = whole_text_as<double>(value_);
      return number ? cells_.add_number(row_, col_, *number, format_) : cells_.add_unreadable(row_, col_);
    }
    if (type_ == "s") {
      const auto index = whole_text_as<std::uint64_t>(value_);
      return index ? cells_.add_shared(row_, col_, *index) : cells_.add_unreadable(row_, col_);
    }
    if (type_ == "b") {
      const std::string_view flag = trim_white(value_);
      if (flag == "1" || flag == "true") return cells_.add_bool(row_, col_, true);
      if (flag == "0" || flag == "false") return cells_.add_bool(row_, col_, false);
      return cells_.add_unreadable(row_, col_);
    }
    if (type_ == "str" || type_ == "e") return cells_.add_text(row_, col_, std::move(value_));
    if (type_ == "d") return cells_.add_iso_date(row_, col_, std::move(value_));
    cells_.add_unreadable(row_, col_);  // a type this reader doesn't know
  }

  SheetCells& cells_;
  std::int64_t row_ = -1;
  std::int64_t col_ = -1;
  std::string type_;
  std::uint32_t format_ = 0;
  bool in_cell_ = false;
  bool formula_ = false;
  bool has_value_ = false;
  bool inline_ = false;
  bool phonetic_ = false;
  std::string* reading_ = nullptr;
  std::string value_;
  std::optional<std::size_t> run_start_;  // where the inline run being read starts in value_
};

struct WorkbookTables {
  std::vector<std::string> shared;
  std::vector<bool> date_formats;
};

std::optional<WorkbookTables> read_tables(const ZipParts& zip, const XlsxParts& parts) {
  WorkbookTables tables;
  try {
    if (parts.shared_strings)
      if (const auto xml = zip.read(*parts.shared_strings)) tables.shared = read_shared_strings(*xml);
    if (parts.styles)
      if (const auto xml = zip.read(*parts.styles)) tables.date_formats = read_date_formats(*xml);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return tables;
}

}  // namespace

std::expected<SheetRows, WorkbookFailure> read_xlsx(std::span<const std::uint8_t> bytes,
                                                    const FirstSheetStarted& started) {
  std::optional<ZipParts> zip;
  try {
    zip.emplace(bytes);
  } catch (const std::exception&) {
    return std::unexpected(WorkbookFailure::CantOpen);
  }
  const auto parts = find_xlsx_parts(*zip);
  if (!parts) return std::unexpected(parts.error());
  auto tables = read_tables(*zip, *parts);
  if (!tables) return std::unexpected(WorkbookFailure::CantOpen);
  if (started) started();
  try {
    const auto sheet_xml = zip->read(parts->sheet);
    if (!sheet_xml) return std::unexpected(WorkbookFailure::SheetUnreadable);
    SheetCells cells;
    SheetHandler sheet(cells);
    parse_xml(*sheet_xml, sheet);
    return cells.rows(tables->shared, tables->date_formats, parts->dates);
  } catch (...) {
    return std::unexpected(WorkbookFailure::SheetUnreadable);
  }
}

}  // namespace quorva::import
