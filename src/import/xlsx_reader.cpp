// Office Open XML workbooks: orcus reads the shared strings, the number formats and the cells through
// our own import factory; a pass of our own over the first sheet's XML picks up the cells orcus never
// hands to a factory (inline strings, error values, typed dates, booleans and errors from formulas)
// and the workbook's 1904 date origin, which orcus ignores.
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_ns_parser.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/xml_namespace.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/format.hpp"
#include "import/cell_text.hpp"
#include "import/workbook_formats.hpp"

namespace quorva::import {
namespace {

namespace ss = orcus::spreadsheet;
namespace si = orcus::spreadsheet::iface;

// ---- the cells of the first sheet, as the readers find them

enum class CellKind : std::uint8_t { Number, Bool, Shared, Text };

// One cell before it becomes text; texts of shared strings stay in the string table, so that a long
// string used in every row is held once.
struct StoredCell {
  std::uint32_t row;
  std::uint32_t col;
  CellKind kind;
  std::uint32_t xf;     // the cell format, which tells a date from a number
  std::uint64_t value;  // the number's bits, 0 or 1, or an index into the shared or own texts
};

std::uint64_t position(std::uint64_t row, std::uint64_t col) {
  return row << 16 | col;
}

class SheetCells {
 public:
  void add(std::int64_t row, std::int64_t col, CellKind kind, std::uint64_t value) {
    if (row < 0 || col < 0 || row >= kSheetRows || col >= kSheetColumns) throw SheetError{};
    cells_.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), kind, 0, value});
  }
  void add_number(std::int64_t row, std::int64_t col, double value) {
    add(row, col, CellKind::Number, std::bit_cast<std::uint64_t>(value));
  }
  void add_text(std::int64_t row, std::int64_t col, std::string text) {
    texts_.push_back(std::move(text));
    add(row, col, CellKind::Text, texts_.size() - 1);
  }
  // orcus gives a cell's format right after its value, and reads the formats themselves only after
  // the sheets; a format for a cell whose value comes later (a formula's) waits beside.
  void set_format(std::int64_t row, std::int64_t col, std::size_t xf) {
    if (row < 0 || col < 0 || row >= kSheetRows || col >= kSheetColumns || xf > UINT32_MAX) return;
    if (!cells_.empty() && cells_.back().row == row && cells_.back().col == col) {
      cells_.back().xf = static_cast<std::uint32_t>(xf);
    } else {
      waiting_formats_[position(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col))] =
          static_cast<std::uint32_t>(xf);
    }
  }
  std::size_t format_of(const StoredCell& cell) const {
    if (cell.xf != 0) return cell.xf;
    auto it = waiting_formats_.find(position(cell.row, cell.col));
    return it == waiting_formats_.end() ? 0 : it->second;
  }

  std::vector<StoredCell>& cells() { return cells_; }
  const std::string& text(std::uint64_t index) const { return texts_[index]; }

 private:
  std::vector<StoredCell> cells_;
  std::vector<std::string> texts_;
  std::unordered_map<std::uint64_t, std::uint32_t> waiting_formats_;
};

// ---- orcus's side: the import factory

class SharedStrings final : public si::import_shared_strings {
 public:
  std::size_t append(std::string_view s) override {
    strings_.emplace_back(s);
    return strings_.size() - 1;
  }
  std::size_t add(std::string_view s) override { return append(s); }
  void set_segment_font(std::size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_.append(s); }
  std::size_t commit_segments() override {
    strings_.push_back(std::move(segments_));
    segments_.clear();
    return strings_.size() - 1;
  }

  const std::vector<std::string>& strings() const { return strings_; }

 private:
  std::vector<std::string> strings_;
  std::string segments_;
};

// Only what tells a date from a number: each cell format's number format, and the codes of the
// workbook's own number formats.
class NumberFormats final : public si::import_styles {
 public:
  bool shows_date(std::size_t xf) const { return xf < xf_dates_.size() && xf_dates_[xf]; }

  void set_number_format_count(std::size_t) override {}
  void set_number_format_identifier(std::size_t id) override { format_id_ = id; }
  void set_number_format_code(std::string_view s) override { format_code_ = s; }
  std::size_t commit_number_format() override {
    codes_[format_id_] = std::move(format_code_);
    format_code_.clear();
    format_id_ = 0;
    return codes_.size() - 1;
  }
  void set_xf_number_format(std::size_t id) override { xf_format_ = id; }
  std::size_t commit_cell_xf() override {
    auto code = codes_.find(xf_format_);
    xf_dates_.push_back(is_date_format(xf_format_, code == codes_.end() ? std::string_view() : code->second));
    xf_format_ = 0;
    return xf_dates_.size() - 1;
  }
  std::size_t commit_cell_style_xf() override { return reset_xf(); }
  std::size_t commit_dxf() override { return reset_xf(); }

  // Everything else about how cells look is of no use to an import.
  void set_font_count(std::size_t) override {}
  void set_font_bold(bool) override {}
  void set_font_italic(bool) override {}
  void set_font_name(std::string_view) override {}
  void set_font_size(double) override {}
  void set_font_underline(ss::underline_t) override {}
  void set_font_underline_width(ss::underline_width_t) override {}
  void set_font_underline_mode(ss::underline_mode_t) override {}
  void set_font_underline_type(ss::underline_type_t) override {}
  void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
  void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_strikethrough_style(ss::strikethrough_style_t) override {}
  void set_strikethrough_type(ss::strikethrough_type_t) override {}
  void set_strikethrough_width(ss::strikethrough_width_t) override {}
  void set_strikethrough_text(ss::strikethrough_text_t) override {}
  std::size_t commit_font() override { return 0; }
  void set_fill_count(std::size_t) override {}
  void set_fill_pattern_type(ss::fill_pattern_t) override {}
  void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
  std::size_t commit_fill() override { return 0; }
  void set_border_count(std::size_t) override {}
  void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
  void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t) override {}
  void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
  std::size_t commit_border() override { return 0; }
  void set_cell_hidden(bool) override {}
  void set_cell_locked(bool) override {}
  void set_cell_print_content(bool) override {}
  void set_cell_formula_hidden(bool) override {}
  std::size_t commit_cell_protection() override { return 0; }
  void set_cell_xf_count(std::size_t) override {}
  void set_cell_style_xf_count(std::size_t) override {}
  void set_dxf_count(std::size_t) override {}
  void set_xf_font(std::size_t) override {}
  void set_xf_fill(std::size_t) override {}
  void set_xf_border(std::size_t) override {}
  void set_xf_protection(std::size_t) override {}
  void set_xf_style_xf(std::size_t) override {}
  void set_xf_apply_alignment(bool) override {}
  void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
  void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
  void set_cell_style_count(std::size_t) override {}
  void set_cell_style_name(std::string_view) override {}
  void set_cell_style_xf(std::size_t) override {}
  void set_cell_style_builtin(std::size_t) override {}
  void set_cell_style_parent_name(std::string_view) override {}
  std::size_t commit_cell_style() override { return 0; }

 private:
  std::size_t reset_xf() {
    xf_format_ = 0;
    return 0;
  }
  std::unordered_map<std::size_t, std::string> codes_;
  std::size_t format_id_ = 0;
  std::string format_code_;
  std::size_t xf_format_ = 0;
  std::vector<bool> xf_dates_;
};

class GlobalSettings final : public si::import_global_settings {
 public:
  void set_origin_date(int, int, int) override {}  // the origin comes from our own pass
  void set_default_formula_grammar(ss::formula_grammar_t) override {}
  ss::formula_grammar_t get_default_formula_grammar() const override { return ss::formula_grammar_t::xlsx; }
  void set_character_set(orcus::character_set_t) override {}
};

// "A1", "$B$7": the column letters and the row number; thrown out when they name no cell of a sheet.
ss::src_address_t read_address(std::string_view text) {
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
  ss::src_address_t address{};
  address.sheet = 0;
  address.row = static_cast<ss::row_t>(row - 1);
  address.column = static_cast<ss::col_t>(col - 1);
  return address;
}

class AddressReader final : public si::import_reference_resolver {
 public:
  ss::src_address_t resolve_address(std::string_view address) override { return read_address(address); }
  ss::src_range_t resolve_range(std::string_view range) override {
    const std::size_t colon = range.find(':');
    ss::src_range_t out{};
    out.first = read_address(range.substr(0, colon));
    out.last = colon == std::string_view::npos ? out.first : read_address(range.substr(colon + 1));
    return out;
  }
};

// A formula's cached result is the cell's value; the formula itself is not needed.
class FormulaResults final : public si::import_formula {
 public:
  explicit FormulaResults(SheetCells& cells) : cells_(cells) {}
  void set_position(ss::row_t row, ss::col_t col) override {
    row_ = row;
    col_ = col;
  }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(std::size_t) override {}
  void set_result_string(std::string_view value) override { cells_.add_text(row_, col_, std::string(value)); }
  void set_result_value(double value) override { cells_.add_number(row_, col_, value); }
  void set_result_bool(bool value) override { cells_.add(row_, col_, CellKind::Bool, value ? 1 : 0); }
  void set_result_empty() override {}
  void commit() override {}

 private:
  SheetCells& cells_;
  std::int64_t row_ = 0;
  std::int64_t col_ = 0;
};

class ArrayResults final : public si::import_array_formula {
 public:
  explicit ArrayResults(SheetCells& cells) : cells_(cells) {}
  void set_range(const ss::range_t&) override {}
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_result_string(ss::row_t row, ss::col_t col, std::string_view value) override {
    cells_.add_text(row, col, std::string(value));
  }
  void set_result_value(ss::row_t row, ss::col_t col, double value) override {
    cells_.add_number(row, col, value);
  }
  void set_result_bool(ss::row_t row, ss::col_t col, bool value) override {
    cells_.add(row, col, CellKind::Bool, value ? 1 : 0);
  }
  void set_result_empty(ss::row_t, ss::col_t) override {}
  void commit() override {}

 private:
  SheetCells& cells_;
};

// The first sheet keeps its cells; every later sheet is a Sheet that keeps nothing.
class Sheet final : public si::import_sheet {
 public:
  explicit Sheet(SheetCells* cells) : cells_(cells) {
    if (cells_) {
      formula_ = std::make_unique<FormulaResults>(*cells_);
      array_ = std::make_unique<ArrayResults>(*cells_);
    }
  }
  si::import_formula* get_formula() override { return formula_.get(); }
  si::import_array_formula* get_array_formula() override { return array_.get(); }

  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    if (cells_) cells_->add_text(row, col, std::string(s));
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override {
    if (cells_) cells_->add(row, col, CellKind::Shared, id);
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    if (cells_) cells_->add_number(row, col, value);
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    if (cells_) cells_->add(row, col, CellKind::Bool, value ? 1 : 0);
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int, int, double) override {
    if (cells_) cells_->add_text(row, col, calendar_date_text(year, month, day));
  }
  void set_format(ss::row_t row, ss::col_t col, std::size_t xf) override {
    if (cells_) cells_->set_format(row, col, xf);
  }
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
  // orcus fills down only from its OpenDocument import, which this factory never serves.
  void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
  ss::range_size_t get_sheet_size() const override {
    return {static_cast<ss::row_t>(kSheetRows), static_cast<ss::col_t>(kSheetColumns)};
  }

 private:
  SheetCells* cells_;
  std::unique_ptr<FormulaResults> formula_;
  std::unique_ptr<ArrayResults> array_;
};

class Factory final : public si::import_factory {
 public:
  Factory(SheetCells& cells, const FirstSheetStarted& started) : cells_(cells), started_(started) {}

  si::import_global_settings* get_global_settings() override { return &settings_; }
  si::import_shared_strings* get_shared_strings() override { return &strings_; }
  si::import_styles* get_styles() override { return &formats_; }
  si::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &addresses_;
  }
  si::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override {
    sheets_.push_back(std::make_unique<Sheet>(sheets_.empty() ? &cells_ : nullptr));
    names_.emplace_back(name);
    (void)index;
    return sheets_.back().get();
  }
  si::import_sheet* get_sheet(std::string_view name) override {
    auto it = std::ranges::find(names_, name);
    if (it == names_.end()) return nullptr;
    if (it == names_.begin() && !first_sheet_started_) {
      first_sheet_started_ = true;
      if (started_) started_();
    }
    return sheets_[static_cast<std::size_t>(it - names_.begin())].get();
  }
  si::import_sheet* get_sheet(ss::sheet_t index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= sheets_.size()) return nullptr;
    return sheets_[static_cast<std::size_t>(index)].get();
  }
  void finalize() override {}

  bool has_sheets() const { return !sheets_.empty(); }
  bool first_sheet_started() const { return first_sheet_started_; }
  const std::vector<std::string>& shared() const { return strings_.strings(); }
  const NumberFormats& formats() const { return formats_; }

 private:
  SheetCells& cells_;
  const FirstSheetStarted& started_;
  GlobalSettings settings_;
  SharedStrings strings_;
  NumberFormats formats_;
  AddressReader addresses_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::vector<std::string> names_;
  bool first_sheet_started_ = false;
};

// ---- our own side: a SAX pass over the workbook's and the first sheet's XML

constexpr std::string_view kMainNamespaces[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                                "http://purl.oclc.org/ooxml/spreadsheetml/main"};
constexpr std::string_view kRelationshipNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships"};
constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";

bool in(orcus::xmlns_id_t ns, std::span<const std::string_view> names) {
  return ns != nullptr && std::ranges::find(names, std::string_view(ns)) != names.end();
}

bool is_main(orcus::xmlns_id_t ns) {
  return in(ns, kMainNamespaces);
}

// Attributes come before their element's start; the handlers keep them until then.
struct Attribute {
  orcus::xmlns_id_t ns;
  std::string name;
  std::string value;
};

class HandlerBase {
 public:
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(std::string_view, std::string_view) {}
  void attribute(const orcus::sax_ns_parser_attribute& attr) {
    attributes_.push_back({attr.ns, std::string(attr.name), std::string(attr.value)});
  }

 protected:
  // The attribute's value by local name (and namespace, when one is given), or nothing.
  std::optional<std::string> take(std::string_view name, std::span<const std::string_view> ns = {}) const {
    for (const Attribute& attr : attributes_) {
      if (attr.name != name) continue;
      if (ns.empty() ? attr.ns == nullptr : in(attr.ns, ns)) return attr.value;
    }
    return std::nullopt;
  }
  std::vector<Attribute> attributes_;
};

template <class Handler>
void parse_xml(const std::string& xml, Handler& handler) {
  orcus::xmlns_repository repository;
  orcus::xmlns_context context = repository.create_context();
  orcus::sax_ns_parser<Handler> parser(xml.data(), xml.size(), context, handler);
  parser.parse();
}

// workbook.xml: the first sheet's relationship id and the date origin.
class WorkbookHandler : public HandlerBase {
 public:
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element.ns) && element.name == "workbookPr") {
      const auto flag = take("date1904");
      date1904 = flag == "1" || flag == "true";
    } else if (is_main(element.ns) && element.name == "sheet" && !first_sheet) {
      first_sheet = take("id", kRelationshipNamespaces);
    }
    attributes_.clear();
  }
  void end_element(const orcus::sax_ns_parser_element&) {}
  void characters(std::string_view, bool) {}

  bool date1904 = false;
  std::optional<std::string> first_sheet;
};

// workbook.xml.rels: the part a relationship id points at.
class RelationshipsHandler : public HandlerBase {
 public:
  explicit RelationshipsHandler(std::string id) : id_(std::move(id)) {}
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (element.ns != nullptr && std::string_view(element.ns) == kPackageRelationships &&
        element.name == "Relationship" && take("Id") == id_)
      target = take("Target");
    attributes_.clear();
  }
  void end_element(const orcus::sax_ns_parser_element&) {}
  void characters(std::string_view, bool) {}

  std::optional<std::string> target;

 private:
  std::string id_;
};

// The sheet's cells of the kinds orcus drops, placed as orcus places cells: by their reference, or
// next to the one before when a row or cell has none.
class SheetHandler : public HandlerBase {
 public:
  explicit SheetHandler(SheetCells& cells) : cells_(cells) {}

  void start_element(const orcus::sax_ns_parser_element& element) {
    if (!is_main(element.ns)) {
      attributes_.clear();
      return;
    }
    const std::string_view name = element.name;
    if (name == "row") {
      start_row();
    } else if (name == "c") {
      start_cell();
    } else if (in_cell_) {
      if (name == "f") formula_ = true;
      if (name == "v") reading_ = &value_;
      if (name == "is") inline_ = true;
      if (name == "rPh") phonetic_ = true;
      if (name == "t" && inline_ && !phonetic_) reading_ = &inline_text_;
    }
    attributes_.clear();
  }

  void end_element(const orcus::sax_ns_parser_element& element) {
    if (!is_main(element.ns)) return;
    const std::string_view name = element.name;
    if (name == "c") {
      end_cell();
    } else if (name == "v" || name == "t") {
      reading_ = nullptr;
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
  void start_row() {
    const auto r = take("r");
    std::int64_t number = 0;
    if (r && std::from_chars(r->data(), r->data() + r->size(), number).ec == std::errc{}) {
      row_ = number - 1;
    } else {
      ++row_;
    }
    col_ = -1;
  }

  void start_cell() {
    if (const auto r = take("r")) {
      const ss::src_address_t address = read_address(*r);
      row_ = address.row;
      col_ = address.column;
    } else {
      ++col_;
    }
    type_ = take("t").value_or("n");
    in_cell_ = true;
    formula_ = inline_ = phonetic_ = false;
    reading_ = nullptr;
    value_.clear();
    inline_text_.clear();
  }

  void end_cell() {
    in_cell_ = false;
    reading_ = nullptr;
    if (type_ == "inlineStr") {
      cells_.add_text(row_, col_, std::move(inline_text_));
    } else if (type_ == "e") {
      cells_.add_text(row_, col_, std::move(value_));
    } else if (type_ == "d") {
      cells_.add_text(row_, col_, iso_date_part(trim_white(value_)));
    } else if (type_ == "str" && !formula_) {
      cells_.add_text(row_, col_, std::move(value_));
    } else if (type_ == "b" && formula_ && !value_.empty()) {
      cells_.add(row_, col_, CellKind::Bool, trim_white(value_) == "1" ? 1 : 0);
    }
  }

  SheetCells& cells_;
  std::int64_t row_ = -1;
  std::int64_t col_ = -1;
  std::string type_;
  bool in_cell_ = false;
  bool formula_ = false;
  bool inline_ = false;
  bool phonetic_ = false;
  std::string* reading_ = nullptr;
  std::string value_;
  std::string inline_text_;
};

// "worksheets/sheet1.xml" beside xl/workbook.xml, or an absolute part name, with "." and ".." resolved.
std::string part_path(std::string_view target) {
  std::vector<std::string> parts;
  std::string_view rest = target;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    parts.emplace_back("xl");
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.emplace_back(piece);
    }
  }
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path.push_back('/');
    path += part;
  }
  return path;
}

struct ExtraCells {
  bool date1904 = false;
};

// Our own pass; throws SheetError when the first sheet's part can't be found or read.
ExtraCells read_extra_cells(std::span<const std::uint8_t> bytes, SheetCells& cells) {
  const ZipParts parts(bytes);
  WorkbookHandler workbook;
  const auto workbook_xml = parts.read("xl/workbook.xml");
  if (!workbook_xml) throw SheetError{};
  parse_xml(*workbook_xml, workbook);
  if (!workbook.first_sheet) throw SheetError{};
  RelationshipsHandler relationships(*workbook.first_sheet);
  const auto rels_xml = parts.read("xl/_rels/workbook.xml.rels");
  if (!rels_xml) throw SheetError{};
  parse_xml(*rels_xml, relationships);
  if (!relationships.target) throw SheetError{};
  const auto sheet_xml = parts.read(part_path(*relationships.target));
  if (!sheet_xml) throw SheetError{};
  SheetHandler sheet(cells);
  parse_xml(*sheet_xml, sheet);
  return ExtraCells{workbook.date1904};
}

// ---- from stored cells to rows

class RowBuilder {
 public:
  RowBuilder(SheetCells& cells, const std::vector<std::string>& shared, const NumberFormats& formats,
             Date origin)
      : cells_(cells), shared_(shared), formats_(formats), origin_(origin) {
    shared_blank_.reserve(shared.size());
    for (const std::string& text : shared)
      shared_blank_.push_back(trim_white(text).empty());
  }

  std::expected<SheetRows, WorkbookFailure> build() {
    std::vector<StoredCell>& all = cells_.cells();
    // Later cells at the same place win: our own pass and the formulas come after orcus's cells.
    std::ranges::stable_sort(all, [](const StoredCell& a, const StoredCell& b) {
      return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    RowCollector rows(std::nullopt);
    for (std::size_t first = 0; first < all.size();) {
      std::size_t end = first;
      while (end < all.size() && all[end].row == all[first].row)
        ++end;
      if (!add_row(rows, std::span(all).subspan(first, end - first)))
        return std::unexpected(WorkbookFailure::SheetUnreadable);
      first = end;
    }
    return rows.take();
  }

 private:
  // False when a cell names a shared string that the workbook does not have.
  bool add_row(RowCollector& rows, std::span<const StoredCell> row) {
    for (const StoredCell& cell : row)
      if (cell.kind == CellKind::Shared && cell.value >= shared_.size()) return false;
    // A row past the kept ones is only counted: its texts are never copied, however long a shared
    // string that every row repeats.
    if (!rows.keeps_another() && surely_not_blank(row)) {
      rows.count_row(row.front().row);
      return true;
    }
    std::vector<CellRun> runs;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i + 1 < row.size() && row[i + 1].col == row[i].col) continue;  // a later value replaced it
      runs.push_back(CellRun{row[i].col, 1, text_of(row[i])});
    }
    rows.add_row(row.front().row, std::move(runs));
    return true;
  }

  // A boolean, or a shared string with more than white space, always shows; other cells are judged
  // by their text when the row is built.
  bool surely_not_blank(std::span<const StoredCell> row) const {
    return std::ranges::any_of(row, [&](const StoredCell& cell) {
      return cell.kind == CellKind::Bool || (cell.kind == CellKind::Shared && !shared_blank_[cell.value]);
    });
  }

  std::string text_of(const StoredCell& cell) const {
    switch (cell.kind) {
      case CellKind::Number: {
        const double value = std::bit_cast<double>(cell.value);
        return formats_.shows_date(cells_.format_of(cell)) ? serial_date_text(value, origin_)
                                                           : number_text(value);
      }
      case CellKind::Bool:
        return cell.value != 0 ? "true" : "false";
      case CellKind::Shared:
        return shared_[cell.value];
      case CellKind::Text:
        return cells_.text(cell.value);
    }
    return {};
  }

  SheetCells& cells_;
  const std::vector<std::string>& shared_;
  const NumberFormats& formats_;
  std::vector<bool> shared_blank_;
  Date origin_;
};

}  // namespace

std::expected<SheetRows, WorkbookFailure> read_xlsx(std::span<const std::uint8_t> bytes,
                                                    const FirstSheetStarted& started) {
  SheetCells cells;
  Factory factory(cells, started);
  try {
    orcus::orcus_xlsx reader(&factory);
    reader.read_stream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (...) {
    return std::unexpected(factory.first_sheet_started() ? WorkbookFailure::SheetUnreadable
                                                         : WorkbookFailure::CantOpen);
  }
  if (!factory.has_sheets()) return std::unexpected(WorkbookFailure::NoSheets);
  ExtraCells extra;
  try {
    extra = read_extra_cells(bytes, cells);
  } catch (...) {
    return std::unexpected(WorkbookFailure::SheetUnreadable);
  }
  try {
    return RowBuilder(cells, factory.shared(), factory.formats(), extra.date1904 ? kOrigin1904 : kOrigin1900)
        .build();
  } catch (...) {
    return std::unexpected(WorkbookFailure::SheetUnreadable);
  }
}

}  // namespace quorva::import
