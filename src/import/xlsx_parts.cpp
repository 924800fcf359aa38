/*
 * Finds, from a zipped workbook's main part and its relationships, which parts hold the first
 * sheet, the shared strings and the styles. It also reads those two tables into plain vectors.
 * Each SAX handler below derives from XmlHandler and fills public fields as elements start and
 * end. Each handler calls forget_attributes at the end of start_element, so one element's
 * attributes never answer for the next. find_xlsx_parts must run the workbook handler before the
 * relationships handler, because the first sheet's relationship id is what the second one looks
 * for.
 */
#include "import/xlsx_parts.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>

#include "import/cell_text.hpp"
#include "import/workbook_formats.hpp"
#include "import/xml_handler.hpp"

namespace quorva::import {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelationships = "xl/_rels/workbook.xml.rels";

// The namespaces an r:id attribute on a sheet element is matched in.
constexpr std::string_view kRelationshipNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships"};
constexpr std::string_view kPackageRelationships[] = {
    "http://schemas.openxmlformats.org/package/2006/relationships"};

bool is_main(const orcus::sax_ns_parser_element& element, std::string_view name) {
  return element.name == name && namespace_in(element.ns, kMainNamespaces);
}

// "_x", exactly four hexadecimal digits, "_".
constexpr std::size_t kEscapeSize = 7;

// The UTF-16 unit of the escape the text starts with.
std::optional<char16_t> escaped_unit(std::string_view text) {
  // The underscore must sit at index 6, so "_x000D_" passes and a longer "_x000DD_" does not.
  if (text.size() < kEscapeSize || !text.starts_with("_x") || text[kEscapeSize - 1] != '_')
    return std::nullopt;
  const char* digits = text.data() + 2;
  std::uint16_t unit = 0;
  // The end check rejects a non-hex digit inside the four, as in "_x00G1_", because from_chars
  // stops at the G.
  auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  if (error != std::errc{} || end != digits + 4) return std::nullopt;
  return unit;
}

// Appends the units as UTF-8; ICU makes each surrogate without its partner U+FFFD.
void append_units(std::u16string& units, std::string& out) {
  if (units.empty()) return;
  // The string aliases the units' buffer without copying, so the conversion has to finish before
  // the clear below.
  icu::UnicodeString(false, units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(out);
  units.clear();
}

std::size_t number_or_zero(const std::optional<std::string>& text) {
  std::size_t number = 0;
  // A missing or non-numeric text leaves 0, while a numeric prefix such as "12x" gives 12.
  if (text) std::from_chars(text->data(), text->data() + text->size(), number);
  return number;
}

// workbook.xml: the first sheet's relationship id and the date origin.
class WorkbookHandler : public XmlHandler {
 public:
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element, "workbookPr")) {
      const auto flag = attribute_value("date1904");
      // Only "1" or "true" selects the 1904 origin, and a later workbookPr overrides an earlier
      // one.
      date1904 = flag == "1" || flag == "true";
    } else if (is_main(element, "sheet") && !first_sheet) {
      // Only the first sheet element counts. A sheet with no id yields "", which only a
      // Relationship whose Id is "" could match.
      first_sheet = attribute_value("id", kRelationshipNamespaces).value_or("");
    }
    forget_attributes();
  }

  bool date1904 = false;
  std::optional<std::string> first_sheet;
};

// workbook.xml.rels: the targets of the first sheet's relationship and of the first relationship of
// the shared strings' and the styles' types.
class RelationshipsHandler : public XmlHandler {
 public:
  explicit RelationshipsHandler(std::string sheet_id) : sheet_id_(std::move(sheet_id)) {}
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (element.name == "Relationship" && namespace_in(element.ns, kPackageRelationships)) {
      const auto id = attribute_value("Id");
      const auto type = attribute_value("Type").value_or("");
      const auto target = attribute_value("Target");
      // The kind is the text after the last '/', so ".../relationships/sharedStrings" gives
      // "sharedStrings". A type with no slash gives the whole type, since npos + 1 wraps to 0.
      const std::string_view kind = std::string_view(type).substr(type.rfind('/') + 1);
      // For each of the three fields, the first matching relationship wins and later ones are
      // ignored.
      if (target && id == sheet_id_ && !sheet) sheet = target;
      if (target && kind == "sharedStrings" && !shared_strings) shared_strings = target;
      if (target && kind == "styles" && !styles) styles = target;
    }
    forget_attributes();
  }

  std::optional<std::string> sheet;
  std::optional<std::string> shared_strings;
  std::optional<std::string> styles;

 private:
  std::string sheet_id_;
};

// Joins the text of every t in an si. phonetic_ counts open rPh elements, so t inside a phonetic
// guide is skipped at any depth.
class SharedStringsHandler : public XmlHandler {
 public:
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element, "si")) {
      text_.clear();
    } else if (is_main(element, "rPh")) {
      ++phonetic_;
    } else if (is_main(element, "t")) {
      reading_ = phonetic_ == 0;
      run_.clear();
    }
    forget_attributes();
  }
  void end_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element, "si")) {
      // An si with no text still pushes "", keeping each string at the index a cell's shared index
      // points to.
      strings.push_back(std::move(text_));
      text_.clear();
    } else if (is_main(element, "rPh")) {
      --phonetic_;
    } else if (is_main(element, "t")) {
      // Decoding each run on its own means an escape split across two runs stays literal.
      if (reading_) text_ += decode_escapes(run_);  // each run's escapes are its own
      reading_ = false;
    }
  }
  void characters(std::string_view text, bool) {
    if (reading_) run_.append(text);
  }

  std::vector<std::string> strings;

 private:
  std::string text_;
  std::string run_;
  int phonetic_ = 0;
  bool reading_ = false;
};

// The workbook's own number formats and each cell format's number format.
class StylesHandler : public XmlHandler {
 public:
  void start_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element, "cellXfs")) {
      in_cell_formats_ = true;
    } else if (is_main(element, "numFmt")) {
      // A numFmt with a missing or unreadable id is filed under 0.
      own_formats[number_or_zero(attribute_value("numFmtId"))] =
          code_shows_date(attribute_value("formatCode").value_or(""));
    } else if (is_main(element, "xf") && in_cell_formats_) {
      // Only xf inside cellXfs is counted, so a cell's s attribute indexes this vector by
      // position.
      cell_formats.push_back(number_or_zero(attribute_value("numFmtId")));
    }
    forget_attributes();
  }
  void end_element(const orcus::sax_ns_parser_element& element) {
    if (is_main(element, "cellXfs")) in_cell_formats_ = false;
  }

  OwnFormats own_formats;
  std::vector<std::size_t> cell_formats;

 private:
  bool in_cell_formats_ = false;
};

// True when the part is there and its XML parses.
template <class Handler>
bool parse_part(const ZipParts& zip, std::string_view name, Handler& handler) {
  // A missing part and a failed parse both give false, and the caller reports both as CantOpen.
  try {
    const auto xml = zip.read(name);
    if (!xml) return false;
    parse_xml(*xml, handler);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// "xl/workbook.xml" gives "xl", and a part at the root gives "".
std::string_view folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
}

}  // namespace

// With source "xl/workbook.xml", target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
// "/xl/styles.xml" gives "xl/styles.xml", and "../a.xml" gives "a.xml". A ".." at the root is
// dropped, and empty pieces from "//" are skipped.
std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::vector<std::string_view> pieces;
  std::string_view rest = target;
  if (rest.starts_with('/')) {
    rest.remove_prefix(1);
  } else {
    std::string_view folder = folder_of(source_part);
    while (!folder.empty()) {
      const std::size_t slash = folder.find('/');
      pieces.push_back(folder.substr(0, slash));
      folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    }
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
  }
  std::string path;
  for (const std::string_view piece : pieces) {
    if (!path.empty()) path.push_back('/');
    path += piece;
  }
  return path;
}

std::string decode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::u16string units;  // a run of escapes, which may pair surrogates
  for (std::size_t at = 0; at < text.size();) {
    // Consecutive escapes collect in units so a high and a low surrogate can join into one
    // character.
    if (const auto unit = escaped_unit(text.substr(at))) {
      units.push_back(*unit);
      at += kEscapeSize;
      continue;
    }
    // Any non-escape text ends the run, so a lone surrogate before it becomes U+FFFD.
    append_units(units, out);
    // Searching from at + 1 copies a '_' that starts no escape instead of retrying it forever. For
    // "a_b_x0041_", "a" and then "_b" are copied, and the escape becomes "A". When no '_' is left,
    // find's npos is capped at the text's size.
    const std::size_t next = std::min(text.find('_', at + 1), text.size());
    out.append(text.substr(at, next - at));
    at = next;
  }
  // Flushes a run of escapes that ends the text.
  append_units(units, out);
  return out;
}

std::expected<XlsxParts, WorkbookFailure> find_xlsx_parts(const ZipParts& zip) {
  WorkbookHandler workbook;
  if (!parse_part(zip, kWorkbookPart, workbook)) return std::unexpected(WorkbookFailure::CantOpen);
  // A readable workbook with no sheet element is told apart from one that can't be parsed.
  if (!workbook.first_sheet) return std::unexpected(WorkbookFailure::NoSheets);
  RelationshipsHandler relationships(*workbook.first_sheet);
  if (!parse_part(zip, kWorkbookRelationships, relationships))
    return std::unexpected(WorkbookFailure::CantOpen);
  if (!relationships.sheet) return std::unexpected(WorkbookFailure::SheetUnreadable);
  XlsxParts parts;
  // Targets are resolved against the workbook part, because the relationships file describes that
  // part.
  parts.sheet = resolve_target(kWorkbookPart, *relationships.sheet);
  if (relationships.shared_strings)
    parts.shared_strings = resolve_target(kWorkbookPart, *relationships.shared_strings);
  if (relationships.styles) parts.styles = resolve_target(kWorkbookPart, *relationships.styles);
  parts.dates = workbook.date1904 ? DateSystem::From1904 : DateSystem::From1900;
  return parts;
}

std::vector<std::string> read_shared_strings(std::string_view xml) {
  SharedStringsHandler handler;
  parse_xml(xml, handler);
  return std::move(handler.strings);
}

std::vector<bool> read_date_formats(std::string_view xml) {
  StylesHandler handler;
  parse_xml(xml, handler);
  std::vector<bool> dates;
  dates.reserve(handler.cell_formats.size());
  // Each flag keeps its cell format's position, so a cell's style index reads its flag directly.
  for (const std::size_t id : handler.cell_formats)
    dates.push_back(is_date_format(id, handler.own_formats));
  return dates;
}

}  // namespace quorva::import
