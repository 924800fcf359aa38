// OpenDocument spreadsheets, read with orcus's zip and SAX parsers but not its import filter: orcus
// 0.17's filter places every cell after a merged cell one column too far left (it does not count
// covered cells), reads a repeated row with content only once, keeps only the last paragraph of a
// cell, drops the spaces written as <text:s/>, and hands no factory the booleans, the times, the
// error values or the text results of formulas.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "import/cell_text.hpp"
#include "import/workbook_formats.hpp"
#include "import/xml_handler.hpp"

namespace quorva::import {
namespace {

constexpr std::string_view kOffice[] = {"urn:oasis:names:tc:opendocument:xmlns:office:1.0"};
constexpr std::string_view kTable[] = {"urn:oasis:names:tc:opendocument:xmlns:table:1.0"};
constexpr std::string_view kText[] = {"urn:oasis:names:tc:opendocument:xmlns:text:1.0"};
constexpr std::string_view kCalcExt[] = {
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"};

bool is(orcus::xmlns_id_t ns, std::span<const std::string_view> uri) {
  return namespace_in(ns, uri);
}

// A repeat count as written, at least 1; a count too large for any sheet is cut to one past it.
std::int64_t repeat_count(std::string_view text) {
  std::int64_t count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error == std::errc::result_out_of_range) return kSheetRows * kSheetColumns;
  if (error != std::errc{} || count < 1) return 1;
  return std::min(count, kSheetRows * kSheetColumns);
}

// One cell being read: its value attributes and the text of its paragraphs.
struct CellState {
  std::int64_t columns = 1;
  std::string value_type;
  std::optional<std::string> value;
  std::optional<std::string> date_value;
  std::optional<std::string> boolean_value;
  std::optional<std::string> string_value;
  bool error = false;
  std::string shown;  // the paragraphs, joined by line feeds
  int paragraphs = 0;
};

class ContentHandler : public XmlHandler {
 public:
  explicit ContentHandler(const FirstSheetStarted& started) : started_(started) {}

  void start_element(const orcus::sax_ns_parser_element& element) {
    const std::string_view name = element.name;
    if (is(element.ns, kTable)) {
      start_table_element(name);
    } else if (is(element.ns, kOffice) && name == "annotation") {
      ++annotation_depth_;
    } else if (in_cell_ && annotation_depth_ == 0 && is(element.ns, kText)) {
      start_text_element(name);
    }
    forget_attributes();
  }

  void end_element(const orcus::sax_ns_parser_element& element) {
    const std::string_view name = element.name;
    if (is(element.ns, kTable)) {
      end_table_element(name);
    } else if (is(element.ns, kOffice) && name == "annotation") {
      --annotation_depth_;
    } else if (in_cell_ && annotation_depth_ == 0 && is(element.ns, kText) && name == "p") {
      in_paragraph_ = false;
    }
  }

  void characters(std::string_view text, bool) {
    if (in_paragraph_ && annotation_depth_ == 0) cell_.shown.append(text);
  }

  bool found_table() const { return tables_ > 0; }
  SheetRows take() { return rows_.take(); }

 private:
  std::optional<std::string> take(std::span<const std::string_view> uri, std::string_view name) const {
    return attribute_value(name, uri);
  }

  bool in_first_table() const { return table_depth_ > 0 && tables_ == 1; }

  void start_table_element(std::string_view name) {
    if (name == "table") {
      if (table_depth_++ == 0 && ++tables_ == 1 && started_) started_();
      return;
    }
    if (!in_first_table() || table_depth_ > 1) return;  // later tables, and tables inside cells
    if (name == "table-row") {
      row_repeats_ = repeat_count(take(kTable, "number-rows-repeated").value_or("1"));
      cells_.clear();
      col_ = 0;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      start_cell();
    }
  }

  void end_table_element(std::string_view name) {
    if (name == "table") {
      --table_depth_;
      return;
    }
    if (!in_first_table() || table_depth_ > 1) return;
    if (name == "table-row") {
      end_row();
    } else if (name == "table-cell" || name == "covered-table-cell") {
      end_cell();
    }
  }

  void start_cell() {
    cell_ = CellState{};
    cell_.columns = repeat_count(take(kTable, "number-columns-repeated").value_or("1"));
    cell_.value_type = take(kOffice, "value-type").value_or("");
    cell_.value = take(kOffice, "value");
    cell_.date_value = take(kOffice, "date-value");
    cell_.boolean_value = take(kOffice, "boolean-value");
    cell_.string_value = take(kOffice, "string-value");
    cell_.error = take(kCalcExt, "value-type") == "error";
    in_cell_ = true;
  }

  void start_text_element(std::string_view name) {
    if (name == "p" || name == "h") {
      if (cell_.paragraphs++ > 0) cell_.shown.push_back('\n');
      in_paragraph_ = true;
    } else if (!in_paragraph_) {
      return;
    } else if (name == "s") {
      const std::int64_t spaces = repeat_count(take(kText, "c").value_or("1"));
      cell_.shown.append(static_cast<std::size_t>(std::min<std::int64_t>(spaces, 1024)), ' ');
    } else if (name == "tab") {
      cell_.shown.push_back('\t');
    } else if (name == "line-break") {
      cell_.shown.push_back('\n');
    }
  }

  void end_cell() {
    in_cell_ = false;
    in_paragraph_ = false;
    std::string text = cell_text();
    const std::int64_t first = col_;
    col_ += cell_.columns;
    const bool unreadable = text.empty() && names_a_value();
    if (text.empty() && !unreadable) return;
    if (first + cell_.columns > kSheetColumns) throw SheetError{};
    cells_.push_back(CellRun{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(cell_.columns),
                             std::move(text), unreadable, cell_.value_type == "date"});
  }

  // A cell whose type promises a value that gave no text: a number that is none, a date that is no
  // date of the years 1 to 9999 (a writer's date past 9999, or a mobile number in a date format), a
  // type this reader doesn't know. An empty text is a value.
  bool names_a_value() const {
    const std::string_view type = cell_.value_type;
    return !type.empty() && type != "void" && type != "string";
  }

  std::string cell_text() const {
    const std::string_view type = cell_.value_type;
    if (type == "float" || type == "percentage" || type == "currency") {
      if (!cell_.value) return cell_.shown;
      const std::string& value = *cell_.value;
      char* end = nullptr;
      const double number = std::strtod(value.c_str(), &end);
      const bool is_number = end == value.c_str() + value.size() && !value.empty() && std::isfinite(number);
      return is_number ? number_text(number) : cell_.shown;
    }
    if (type == "date") return iso_date_part(cell_.date_value.value_or(""));
    if (type == "boolean") return cell_.boolean_value == "true" ? "true" : "false";
    if (type == "string" && !cell_.error && cell_.string_value) return *cell_.string_value;
    return cell_.shown;  // strings, times, error values, and cells that name no type
  }

  void end_row() {
    const std::int64_t first = row_;
    row_ += row_repeats_;
    if (cells_.empty()) return;
    if (first + row_repeats_ > kSheetRows) throw SheetError{};
    rows_.add_row(first, std::move(cells_), row_repeats_);
    cells_ = {};
  }

  const FirstSheetStarted& started_;
  RowCollector rows_{std::nullopt};
  int tables_ = 0;
  int table_depth_ = 0;
  int annotation_depth_ = 0;
  std::int64_t row_ = 0;
  std::int64_t row_repeats_ = 1;
  std::int64_t col_ = 0;
  std::vector<CellRun> cells_;
  CellState cell_;
  bool in_cell_ = false;
  bool in_paragraph_ = false;
};

}  // namespace

std::expected<SheetRows, WorkbookFailure> read_ods(std::span<const std::uint8_t> bytes,
                                                   const FirstSheetStarted& started) {
  std::optional<std::string> content;
  try {
    content = ZipParts(bytes).read("content.xml");
  } catch (...) {
    return std::unexpected(WorkbookFailure::CantOpen);
  }
  if (!content) return std::unexpected(WorkbookFailure::CantOpen);
  ContentHandler handler(started);
  try {
    parse_xml(*content, handler);
  } catch (...) {
    return std::unexpected(handler.found_table() ? WorkbookFailure::SheetUnreadable
                                                 : WorkbookFailure::CantOpen);
  }
  if (!handler.found_table()) return std::unexpected(WorkbookFailure::NoSheets);
  return handler.take();
}

}  // namespace quorva::import
