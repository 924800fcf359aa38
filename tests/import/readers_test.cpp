#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "import/csv_reader.hpp"
#include "import/import_support.hpp"
#include "import/workbook_reader.hpp"
#include "import/xlsx_parts.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva::test {
namespace {

using import::WorkbookFailure;
using Cells = std::vector<std::string>;

const std::string kUnreadable(kUnreadableMark);

// Little-endian fields of BIFF records, joined.
Bytes le(std::initializer_list<std::uint64_t> values, std::size_t width = 2) {
  Bytes out;
  for (const std::uint64_t value : values)
    for (std::size_t i = 0; i < width; ++i)
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes number_bytes(double value) {
  return le({std::bit_cast<std::uint64_t>(value)}, 8);
}
// A text as BIFF8 stores it: its length, a flags byte, then one byte a character (Latin-1) or two.
Bytes biff_text(std::u16string_view text, bool wide) {
  Bytes out = joined({le({text.size()}), {static_cast<std::uint8_t>(wide ? 1 : 0)}});
  for (const char16_t c : text)
    out = joined({out, wide ? le({c}) : Bytes{static_cast<std::uint8_t>(c)}});
  return out;
}
// A cell record: row, column and cell format, then its value.
Bytes cell(std::uint16_t type, std::uint16_t row, std::uint16_t col, std::uint16_t format,
           const Bytes& value) {
  return biff(type, joined({le({row, col, format}), value}));
}
// A FORMULA record whose value is marked by two 0xFF bytes: its kind and a byte of value.
Bytes formula(std::uint16_t row, std::uint16_t col, std::uint8_t kind, std::uint8_t value) {
  return cell(0x0006, row, col, 0, joined({{kind, 0, value, 0, 0, 0, 0xFF, 0xFF}, le({0, 0, 0, 0})}));
}
Bytes formula_number(std::uint16_t row, std::uint16_t col, double value) {
  return cell(0x0006, row, col, 0, joined({number_bytes(value), le({0, 0, 0, 0})}));
}
Bytes cell_format(std::uint16_t number_format) {
  return biff(0x00E0, joined({le({0, number_format}), Bytes(16, 0)}));
}
Bytes own_format(std::uint16_t id, std::u16string_view code) {
  return biff(0x041E, joined({le({id}), biff_text(code, false)}));
}

class Readers : public ::testing::Test {
 protected:
  std::expected<import::SheetRows, WorkbookFailure> workbook(const Bytes& bytes) {
    return import::read_workbook(platform_, bytes);
  }
  // The kept rows of a workbook that must read.
  LaidOutRows rows_of(const Bytes& bytes) {
    auto rows = workbook(bytes);
    EXPECT_TRUE(rows.has_value()) << "failure " << (rows ? -1 : static_cast<int>(rows.error()));
    return rows ? laid_out(*rows) : LaidOutRows{};
  }

  TempDir dir_;
  FakePlatform platform_{dir_.path()};
};

// The same LibreOffice sheet in each workbook format: what each cell reads as.
TEST_F(Readers, CellTextPerFormat) {
  const Cells kHeadings = {"fraction", "date",           "date-time", "date as text", "bare serial",
                           "true",     "cached formula", "error",     "leading zero"};
  const Cells kCells = {"1500.5", "2026-06-05", "2026-06-05", "05/06/2026", "46178",
                        "true",   "3",          "#DIV/0!",    "0987"};
  Cells stray(256);
  stray[255] = "stray";  // IV65536, the last cell an .xls can hold
  for (const char* file : {"cells.xlsx", "cells.xlsm", "cells.ods", "cells.xls"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(rows_of(import_fixture(file)), (LaidOutRows{{1, kHeadings}, {2, kCells}, {65536, stray}}));
  }
}

TEST_F(Readers, TheStudentsFixtureReadsAlikeInEveryFormat) {
  const LaidOutRows xlsx = rows_of(import_fixture("students.xlsx"));
  ASSERT_EQ(xlsx.size(), 4u);
  EXPECT_EQ(xlsx[2].first, 3);
  EXPECT_EQ(xlsx[2].second[0], "അനഘ രാജ്");
  EXPECT_EQ(xlsx[3].first, 6);  // two blank rows keep their place
  EXPECT_EQ(xlsx[3].second[6], "Near the temple\nThrissur");
  for (const char* file : {"students.xlsm", "students.ods", "students.xls"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(rows_of(import_fixture(file)), xlsx);
  }
  auto csv = import::read_csv(import_fixture("students.csv"));
  ASSERT_TRUE(csv.has_value()) << csv.error();
  EXPECT_EQ(laid_out(*csv), xlsx);
}

TEST_F(Readers, XlsxCellsOfEveryType) {
  // Inline strings, as libxlsxwriter writes them in constant-memory mode.
  EXPECT_EQ(rows_of(xlsx_of({{"Name", "Class"}, {"Asha", "10"}}, true)),
            (LaidOutRows{{1, {"Name", "Class"}}, {2, {"Asha", "10"}}}));
  // Error values, typed dates, text results without a formula, booleans from formulas, rich inline
  // text, shared strings empty or rich, a formula's empty text, a styled cell with no value.
  const char* sheet =
      "<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#N/A</v></c><c r=\"B1\" t=\"d\"><v>2026-06-05T10:00:00</v></c>"
      "<c r=\"C1\" t=\"str\"><v>plain</v></c><c r=\"D1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><is><r><t>two</t></r><r><t xml:space=\"preserve\"> runs</t></r>"
      "<rPh><t>phonetic</t></rPh></is></c><c r=\"F1\" t=\"s\"><v>1</v></c><c r=\"G1\" t=\"s\"><v>2</v></c>"
      "<c r=\"H1\" t=\"str\"><f>\"\"</f><v></v></c><c r=\"I1\" s=\"0\"/><c r=\"J1\" "
      "t=\"b\"><v>0</v></c></row>"
      // Cells that can't be read: a type no writer uses, formulas saved without their values, a number
      // that is none, a boolean that is neither, a typed date past 9999.
      "<row r=\"2\"><c r=\"A2\" t=\"x\"><v>1</v></c><c r=\"B2\"><f>1+1</f></c><c "
      "r=\"C2\"><f>1+1</f><v></v></c>"
      "<c r=\"D2\"><v>abc</v></c><c r=\"E2\" t=\"b\"><v>2</v></c><c r=\"F2\" "
      "t=\"d\"><v>10000-01-01</v></c></row>";
  EXPECT_EQ(
      rows_of(zip_of(xlsx_parts(sheet,
                                "<si><t>Name</t></si><si><t/></si><si><r><t>ri</t></r><r><t>ch</t></r>"
                                "<rPh><t>x</t></rPh></si>"))),
      (LaidOutRows{{1, {"#N/A", "2026-06-05", "plain", "true", "two runs", "", "rich", "", "", "false"}},
                   {2, {kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable}}}));
}

// Excel writes a carriage return as _x000D_ and an underscore that would start such an escape as
// _x005F_; shared and inline strings read as the text that was typed.
TEST_F(Readers, XlsxTextEscapes) {
  const std::string kNoCharacter = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* name;
    std::string stored;  // inside <t>
    std::string text;
  } kCases[] = {
      {"a carriage return", "Flat 3B,_x000D_\nKaloor", "Flat 3B,\r\nKaloor"},
      {"an escaped underscore", "_x005F_x000D_", "_x000D_"},
      {"hexadecimal digits in either case", "_x000d__x004A_", "\rJ"},
      {"an underscore before an escape", "__x0041_", "_A"},
      {"no escape without exactly four hexadecimal digits", "_x00D_ _x000DD_ _x00G0_ _x+00D_ _X000D_ _x000D",
       "_x00D_ _x000DD_ _x00G0_ _x+00D_ _X000D_ _x000D"},
      {"a control character", "a_x0001_b", "a\001b"},
      {"a surrogate pair", "_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"surrogates without their partners", "_xDE00__xD83D_a_xD83D_",
       kNoCharacter + kNoCharacter + "a" + kNoCharacter},
  };
  // A shared string and an inline string, both holding these runs or this <t>.
  auto shared_and_inline = [](const std::string& inside) {
    return zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is>" +
                                 inside + "</is></c></row>",
                             "<si>" + inside + "</si>"));
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_of(shared_and_inline("<t>" + c.stored + "</t>")), (LaidOutRows{{1, {c.text, c.text}}}));
  }
  // Each run of rich text holds its own escapes: one cut between two runs is no escape.
  EXPECT_EQ(rows_of(shared_and_inline("<r><t>_x0041_</t></r><r><t>_x00</t></r><r><t>42_</t></r>")),
            (LaidOutRows{{1, {"A_x0042_", "A_x0042_"}}}));
}

// Excel's 1900 system counts 29 February 1900, a day that never was, as serial 60, and shows serial 0
// as 0 January 1900: neither is a date, and a cell that holds one is refused rather than read as empty.
// The 1904 system has no such days. A negative serial is no date in either system, nor is one past
// 31 December 9999 (serial 2958465 of the 1900 system, 2957003 of the 1904 one), such as a mobile
// number in a date format.
TEST_F(Readers, DateSerialsOfBothSystems) {
  const std::vector<std::string> kSerials = {
      "-1", "-0.25", "0",         "0.5",     "1",       "15",         "59",      "60",        "60.75",
      "61", "46178", "2957003.5", "2957004", "2958465", "2958465.75", "2958466", "9847012345"};
  const Cells k1900 = {kUnreadable,  kUnreadable,  kUnreadable,  kUnreadable,  "1900-01-01", "1900-01-15",
                       "1900-02-28", kUnreadable,  kUnreadable,  "1900-03-01", "2026-06-05", "9995-12-30",
                       "9995-12-31", "9999-12-31", "9999-12-31", kUnreadable,  kUnreadable};
  const Cells k1904 = {kUnreadable,  kUnreadable,  "1904-01-01", "1904-01-01", "1904-01-02", "1904-01-16",
                       "1904-02-29", "1904-03-01", "1904-03-01", "1904-03-02", "2030-06-06", "9999-12-31",
                       kUnreadable,  kUnreadable,  kUnreadable,  kUnreadable,  kUnreadable};
  std::string sheet = "<row r=\"1\">";
  Bytes xls_cells;
  for (std::size_t col = 0; col < kSerials.size(); ++col) {
    sheet += "<c s=\"1\"><v>" + kSerials[col] + "</v></c>";
    xls_cells = joined({xls_cells, cell(0x0203, 0, static_cast<std::uint16_t>(col), 1,
                                        number_bytes(std::stod(kSerials[col])))});
  }
  sheet += "</row>";
  const char* kStyles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  const Bytes xls_formats = joined({cell_format(0), cell_format(14)});
  const struct {
    const char* name;
    Bytes workbook;
    const Cells& dates;
  } kCases[] = {
      {"xlsx 1900", zip_of(xlsx_parts(sheet, "", "", kStyles)), k1900},
      {"xlsx 1904", zip_of(xlsx_parts(sheet, "", "<workbookPr date1904=\"1\"/>", kStyles)), k1904},
      {"xls 1900", xls_of(xls_formats, xls_cells), k1900},
      {"xls 1904", xls_of(joined({biff(0x0022, le({1})), xls_formats}), xls_cells), k1904},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_of(c.workbook), (LaidOutRows{{1, c.dates}}));
  }
}

TEST_F(Readers, WorkbookPlacesAndDates) {
  const char* kDateStyles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>";
  // The 1904 origin; a negative serial is no date.
  EXPECT_EQ(rows_of(zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"1\">"
                                      "<v>-1</v></c><c r=\"C1\"><v>45000</v></c></row>",
                                      "", "<workbookPr date1904=\"1\"/>", kDateStyles))),
            (LaidOutRows{{1, {"2027-03-16", kUnreadable, "45000"}}}));

  // A format the workbook defines is judged by its code whatever its id (Gnumeric numbers its own
  // from 50 up); any other keeps the meaning of Excel's built-in id.
  const char* kOwnFormats =
      "<numFmts count=\"2\"><numFmt numFmtId=\"100\" formatCode=\"dd/mm/yyyy\"/>"
      "<numFmt numFmtId=\"14\" formatCode=\"0.00\"/></numFmts><cellXfs count=\"4\"><xf numFmtId=\"0\"/>"
      "<xf numFmtId=\"100\"/><xf numFmtId=\"14\"/><xf numFmtId=\"15\"/></cellXfs>";
  EXPECT_EQ(rows_of(zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>46178</v></c><c r=\"B1\" s=\"2\">"
                                      "<v>46178</v></c><c r=\"C1\" s=\"3\"><v>46178</v></c></row>",
                                      "", "", kOwnFormats))),
            (LaidOutRows{{1, {"2026-06-05", "46178", "2026-06-05"}}}));

  // Cells without references follow the one before; headings below two empty rows are line 1.
  EXPECT_EQ(
      rows_of(zip_of(xlsx_parts("<row r=\"3\"><c><v>1</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>"
                                "<row><c r=\"B4\"><v>2</v></c></row>"))),
      (LaidOutRows{{1, {"1", "x"}}, {2, {"", "2"}}}));

  // A stray cell in the sheet's last row and column costs nothing and keeps its line.
  EXPECT_EQ(rows_of(zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>"))),
            (LaidOutRows{{1, {"1"}}, {1048576, [] {
                                        Cells cells(16384);
                                        cells.back() = "2";
                                        return cells;
                                      }()}}));
}

TEST_F(Readers, XlsRecordsAsExcelWritesThem) {
  // Shared strings: an empty one, one in UTF-16, one with formatting runs and phonetic data after its
  // characters, and one whose characters run on into a CONTINUE record, stored there in UTF-16.
  const Bytes sst = joined({
      biff(0x00FC,
           joined({le({9, 5}, 4), biff_text(u"Name", false), biff_text(u"", false), biff_text(u"അനഘ", true),
                   joined({le({3}), {0x0C}, le({1}), le({2}, 4), Bytes{'a', 'b', 'c'}, Bytes(6, 0x55)}),
                   le({10}), Bytes{0, 'a', 'b', 'c', 'd'}})),
      biff(0x003C, joined({{1}, le({u'e', u'f', u'g', u'h', u'i', u'j'})})),
  });
  const Bytes globals = joined({
      cell_format(0),
      cell_format(100),
      cell_format(14),
      cell_format(165),
      cell_format(14),
      own_format(100, u"dd/mm/yyyy"),       // below 164, as Gnumeric numbers its own formats
      own_format(165, u"0.00\\ \"days\""),  // no date: its d and y stand in quotes
      sst,
  });
  const Bytes sheet = joined({
      cell(0x00FD, 0, 0, 0, le({0}, 4)),
      cell(0x00FD, 0, 1, 0, le({1}, 4)),
      cell(0x00FD, 0, 2, 0, le({2}, 4)),
      cell(0x00FD, 0, 3, 0, le({3}, 4)),
      cell(0x00FD, 0, 4, 0, le({4}, 4)),
      // Numbers: a double, an RK integer, an RK hundredth, a MULRK of two, dates by their formats.
      cell(0x0203, 1, 0, 0, number_bytes(1500.5)),
      cell(0x027E, 1, 1, 0, le({(10u << 2) | 2}, 4)),
      cell(0x027E, 1, 2, 0, le({(1234u << 2) | 3}, 4)),
      biff(0x00BD,
           joined({le({1, 3}), le({0}), le({(7u << 2) | 2}, 4), le({0}), le({(8u << 2) | 2}, 4), le({4})})),
      cell(0x0203, 1, 5, 1, number_bytes(46178)),
      cell(0x0203, 1, 6, 2, number_bytes(46178.75)),
      cell(0x0203, 1, 7, 3, number_bytes(46178)),
      // Booleans, errors, a plain text, and formulas with the values they had.
      cell(0x0205, 2, 0, 0, {1, 0}),
      cell(0x0205, 2, 1, 0, {0x2A, 1}),
      cell(0x0204, 2, 2, 0, biff_text(u"plain", false)),
      formula_number(2, 3, 500),
      formula(2, 4, 0, 0),
      biff(0x0207, biff_text(u"English", false)),
      formula(2, 5, 1, 0),
      formula(2, 6, 2, 0x07),
      formula(2, 7, 3, 0),
      cell(0x0201, 2, 8, 0, {}),
      // Cells this reader can't read: Excel 2's number, a formula's text that never came, a value of an
      // unknown kind, an unknown error, a number that is none.
      cell(0x0003, 3, 0, 0, Bytes(7, 0)),
      formula(3, 1, 0, 0),
      formula(3, 2, 9, 0),
      cell(0x0205, 3, 3, 0, {0x99, 1}),
      cell(0x0203, 3, 4, 0, number_bytes(std::numeric_limits<double>::quiet_NaN())),
  });
  EXPECT_EQ(rows_of(xls_of(globals, sheet)),
            (LaidOutRows{{1, {"Name", "", "അനഘ", "abc", "abcdefghij"}},
                         {2, {"1500.5", "10", "12.34", "7", "8", "2026-06-05", "2026-06-05", "46178"}},
                         {3, {"true", "#N/A", "plain", "500", "English", "false", "#DIV/0!"}},
                         {4, {kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable}}}));

  // The 1904 date system.
  EXPECT_EQ(rows_of(xls_of(joined({biff(0x0022, le({1})), cell_format(0), cell_format(14)}),
                           cell(0x0203, 0, 0, 1, number_bytes(45000)))),
            (LaidOutRows{{1, {"2027-03-16"}}}));
}

TEST_F(Readers, OdsTablesAsLibreOfficeWritesThem) {
  const std::string kTable =
      "<table:table table:name=\"A\">"
      "<table:table-row><table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"string\">"
      "<text:p>AB</text:p></table:table-cell><table:covered-table-cell/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"4\"><text:p>4</text:p></table:table-cell>"
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"string\">"
      "<text:p>a<text:s text:c=\"2\"/>b</text:p><text:p>c</text:p>"
      "<office:annotation><text:p>a comment</text:p></office:annotation></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M\"><text:p>12:30</text:p>"
      "</table:table-cell><table:table-cell office:value-type=\"date\" office:date-value=\"junk\"/>"
      "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/></table:table-row>"
      // Cells that promise a value and give none: a date that is none (above), a number without one, a
      // type no writer uses. An empty text and a void cell are simply empty.
      "<table:table-row><table:table-cell office:value-type=\"float\"/><table:table-cell "
      "office:value-type=\"rational\" office:value=\"1/3\"/><table:table-cell office:value-type=\"string\">"
      "<text:p/></table:table-cell><table:table-cell office:value-type=\"void\"/>"
      "<table:table-cell "
      "office:value-type=\"string\"><text:p>end</text:p></table:table-cell></table:table-row>"
      "</table:table><table:table table:name=\"B\"><table:table-row><table:table-cell "
      "office:value-type=\"string\">"
      "<text:p>later sheets are not read</text:p></table:table-cell></table:table-row></table:table>";
  EXPECT_EQ(rows_of(ods_of(kTable)), (LaidOutRows{{1, {"AB", "", "4"}},
                                                  {2, {"a  b\nc"}},
                                                  {3, {"a  b\nc"}},
                                                  {4, {"false", "12:30", kUnreadable, "0.25"}},
                                                  {5, {kUnreadable, kUnreadable, "", "", "end"}}}));
}

TEST_F(Readers, OdsRepeatsAreCountedNotCopied) {
  // A row repeating 16,384 filled cells a million times: one run of cells, 3,002 rows kept, all counted.
  auto rows = workbook(ods_of(
      "<table:table table:name=\"A\"><table:table-row><table:table-cell office:value-type=\"string\">"
      "<text:p>Name</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell office:value-type=\"float\" "
      "office:value=\"5\" table:number-columns-repeated=\"16384\"/></table:table-row></table:table>"));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->non_blank, 1000001);
  ASSERT_EQ(rows->rows.size(), 3002u);
  EXPECT_EQ(rows->rows.back().line, 3002);
  ASSERT_EQ(rows->rows.back().cells.size(), 1u);
  EXPECT_EQ(rows->rows.back().cells[0].span, 16384u);
}

// One sheet saved by real writers (tests/data/import/corpus/cells): 1 and 15 January, 28 February and
// 1 March 1900, the number 60 in a date format, a carriage return and a text that reads like its escape;
// then the number -1 in a date format and the date 29 December 1899; then 31 December 9999, the number
// of the day after it and a mobile number, both in a date format.
TEST_F(Readers, EarlyDatesAndEscapesFromRealWriters) {
  const std::string kCrLf = "Flat 3B,\r\nKaloor";
  const std::string kParagraphs = "Flat 3B,\n\nKaloor";  // LibreOffice makes the return a paragraph
  const std::string kEscape = "_x000D_";
  const Cells kDates = {"1900-01-01", "1900-01-15", "1900-02-28", "1900-03-01", kUnreadable};
  // LibreOffice counts the serials before March 1900 from 30 December 1899: Excel reads its files so too.
  const Cells kLibreOfficeSerials = {"1900-01-02", "1900-01-16", kUnreadable, "1900-03-01", kUnreadable};
  // In LibreOffice's own count the number 60 is 28 February: its .ods keeps that date, and so do
  // Gnumeric's files, made from that .ods.
  const Cells kLibreOfficeDates = {"1900-01-01", "1900-01-15", "1900-02-28", "1900-03-01", "1900-02-28"};
  // xlsxwriter writes a date-time on 1 January 1900 as a time alone, serial 0.
  const Cells kXlsxwriterDates = {kUnreadable, "1900-01-15", "1900-02-28", "1900-03-01", kUnreadable};
  // Every Excel file holds the two as negative serials, which Excel can't show as dates; an .ods holds
  // the date itself, the one LibreOffice counts -1 as.
  const Cells kNegativeSerials = {kUnreadable, kUnreadable};
  const Cells kOdsDates = {"1899-12-29", "1899-12-29"};
  // Past the last date every writer's file holds something no date can show: a serial, a date of a
  // later year or none at all. Gnumeric's .xls, made from LibreOffice's .ods, holds the mobile number
  // as the text LibreOffice shows for it.
  static const Cells kLastDates = {"9999-12-31", kUnreadable, kUnreadable};
  const Cells kGnumericXlsLastDates = {"9999-12-31", kUnreadable, "#FMT"};
  const struct {
    const char* file;
    Cells dates;
    Cells texts;
    const Cells& negatives;
    const Cells& last_dates = kLastDates;
  } kCases[] = {
      // openpyxl and Gnumeric's .xlsx save the text _x000D_ unescaped: Excel reads a carriage return too.
      {"openpyxl.xlsx", kDates, {kCrLf, "\r"}, kNegativeSerials},
      {"xlsxwriter.xlsx", kXlsxwriterDates, {kCrLf, kEscape}, kNegativeSerials},
      {"xlsxwriter-inline.xlsx", kXlsxwriterDates, {kCrLf, kEscape}, kNegativeSerials},
      {"xlwt.xls", kDates, {kCrLf, kEscape}, kNegativeSerials},
      {"libreoffice.xlsx", kLibreOfficeSerials, {kParagraphs, kEscape}, kNegativeSerials},
      {"libreoffice.xls", kLibreOfficeSerials, {kParagraphs, kEscape}, kNegativeSerials},
      {"libreoffice.ods", kLibreOfficeDates, {kParagraphs, kEscape}, kOdsDates},
      {"gnumeric.xlsx", kLibreOfficeDates, {kParagraphs, "\r"}, kNegativeSerials},
      {"gnumeric.xls", kLibreOfficeDates, {kParagraphs, kEscape}, kNegativeSerials, kGnumericXlsLastDates},
      {"gnumeric.ods", kLibreOfficeDates, {kParagraphs, kEscape}, kOdsDates},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(rows_of(import_fixture(std::string("corpus/cells/") + c.file)),
              (LaidOutRows{{1, c.dates}, {2, c.texts}, {3, c.negatives}, {4, c.last_dates}}));
  }
}

// Files that are no workbook, or a damaged one: a failure the import can name, never a crash.
TEST_F(Readers, BrokenWorkbooks) {
  const Bytes xlsx = import_fixture("students.xlsx");
  const Bytes ods = import_fixture("students.ods");
  const Bytes xls = import_fixture("students.xls");
  auto cut = [](const Bytes& bytes, std::size_t keep) { return Bytes(bytes.begin(), bytes.begin() + keep); };
  const std::string kHuge(100, 'x');
  const struct {
    const char* name;
    Bytes bytes;
    WorkbookFailure failure;
  } kCases[] = {
      {"empty", {}, WorkbookFailure::CantOpen},
      {"plain text", bytes_of("Name,Class\nAsha,10\n"), WorkbookFailure::CantOpen},
      {"truncated xlsx", cut(xlsx, xlsx.size() / 2), WorkbookFailure::CantOpen},
      {"truncated ods", cut(ods, ods.size() - 30), WorkbookFailure::CantOpen},
      {"truncated xls", cut(xls, 1500), WorkbookFailure::CantOpen},
      {"a zip that is no workbook", zip_of({{"readme.txt", "hello"}}), WorkbookFailure::CantOpen},
      {"encrypted xlsx", encrypted_xlsx(), WorkbookFailure::CantOpen},
      {"a part declaring 100 MB", zip_of({{"xl/workbook.xml", kHuge, 100u << 20}}),
       WorkbookFailure::CantOpen},
      {"an ods without tables", ods_of(""), WorkbookFailure::NoSheets},
      {"shared string out of range",
       zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>", "<si><t>Name</t></si>")),
       WorkbookFailure::SheetUnreadable},
      {"a cell beyond XFD1048576",
       zip_of(xlsx_parts("<row r=\"1048577\"><c r=\"XFE1048577\"><v>1</v></c></row>")),
       WorkbookFailure::SheetUnreadable},
      {"an ods cell beyond column XFD",
       ods_of(
           "<table:table table:name=\"A\"><table:table-row><table:table-cell table:number-columns-repeated="
           "\"16384\"/><table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell>"
           "</table:table-row></table:table>"),
       WorkbookFailure::SheetUnreadable},
      {"broken sheet XML", zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")),
       WorkbookFailure::SheetUnreadable},
      // Damaged files on which the libraries once read out of bounds.
      {"an xls whose globals are damaged", import_fixture("crashes/freexl-iconv-stack-underflow.xls"),
       WorkbookFailure::CantOpen},
      {"an xls whose sheet runs past its stream", import_fixture("crashes/freexl-open-wild-read.xls"),
       WorkbookFailure::SheetUnreadable},
      {"an encrypted xls", xls_of(biff(0x002F, Bytes(6, 0)), {}), WorkbookFailure::CantOpen},
      {"an Excel 95 workbook",
       compound_file_of({{u"Workbook", biff(0x0809, joined({le({0x0500, 0x0005}), Bytes(12, 0)}))}}),
       WorkbookFailure::CantOpen},
      {"an xls without sheets",
       compound_file_of({{u"Workbook", joined({biff(0x0809, joined({le({0x0600, 0x0005}), Bytes(12, 0)})),
                                               biff(0x000A, {})})}}),
       WorkbookFailure::NoSheets},
      {"an xls cell naming a shared string it lacks", xls_of({}, cell(0x00FD, 0, 0, 0, le({5}, 4))),
       WorkbookFailure::SheetUnreadable},
      {"an xls number record cut short", xls_of({}, biff(0x0203, le({0, 0, 0}))),
       WorkbookFailure::SheetUnreadable},
      {"an xlsx whose parts are damaged", import_fixture("crashes/orcus-sheet-parser-overread.xlsx"),
       WorkbookFailure::CantOpen},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto rows = workbook(c.bytes);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error(), c.failure);
  }
}

// Row numbers and references that name no place of the sheet are damage. Read in this process, so that
// the sanitizer build sees an overflow, which in the reader's child would only end the child.
TEST(XlsxSheet, PlacesOutsideTheSheetAreDamage) {
  const struct {
    const char* name;
    const char* sheet;
  } kCases[] = {
      {"the smallest row number", "<row r=\"-9223372036854775808\"><c><v>1</v></c></row>"},
      {"the largest, then rows without numbers",
       "<row r=\"9223372036854775807\"/><row/><row><c><v>1</v></c></row>"},
      {"a row number past any integer", "<row r=\"99999999999999999999\"><c><v>1</v></c></row>"},
      {"row 0", "<row r=\"0\"/><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
      {"a row without a number after the last row",
       "<row r=\"1048576\"/><row/><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
      {"a row number that is no number", "<row r=\"one\"><c r=\"A1\"><v>1</v></c></row>"},
      {"a cell reference past any integer", "<row r=\"1\"><c r=\"A99999999999999999999\"><v>1</v></c></row>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto rows = import::read_workbook_here(zip_of(xlsx_parts(c.sheet)));
    EXPECT_EQ(rows ? std::optional<WorkbookFailure>() : rows.error(), WorkbookFailure::SheetUnreadable);
  }
}

TEST(XlsxParts, TargetsResolveFromTheRootOrBesideTheirPart) {
  const struct {
    const char* source;
    const char* target;
    const char* part;
  } kCases[] = {
      {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../xl/./worksheets//sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "../../../sheet.xml", "sheet.xml"},
      {"book.xml", "sheet.xml", "sheet.xml"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(import::resolve_target(c.source, c.target), c.part) << c.target;
}

TEST(ReadCsv, RecordsFieldsAndDelimiters) {
  const struct {
    const char* name;
    std::string text;
    LaidOutRows rows;
  } kCases[] = {
      {"semicolons",
       "Name;Class;Parent phone\nAsha;10;98470\n",
       {{1, {"Name", "Class", "Parent phone"}}, {2, {"Asha", "10", "98470"}}}},
      {"one of each takes the comma", "A;B,C\n", {{1, {"A;B", "C"}}}},
      {"a comma inside quotes still counts",
       "\"Parent, name\";Class;Phone\n",
       {{1, {"Parent, name", "Class", "Phone"}}}},
      {"and may tip the count", "\"a,b,c\";x\n", {{1, {"a,b,c;x"}}}},
      {"byte-order mark", "\xEF\xBB\xBFName,Class\n", {{1, {"Name", "Class"}}}},
      {"quoted fields",
       "\"Menon, Asha\",\"say \"\"hi\"\"\",\"two\nlines\"\n",
       {{1, {"Menon, Asha", "say \"hi\"", "two\nlines"}}}},
      {"CR, LF and CRLF end records", "a\rb\r\nc\nd", {{1, {"a"}}, {2, {"b"}}, {3, {"c"}}, {4, {"d"}}}},
      {"empty lines give no record", "\n\nName\r\n\r\nAsha\n", {{1, {"Name"}}, {2, {"Asha"}}}},
      {"empty fields still make a record", ",,,\nName\nAsha", {{2, {"Name"}}, {3, {"Asha"}}}},
      {"fields kept as written", " Asha , 10 ", {{1, {" Asha ", " 10 "}}}},
      {"text after a closing quote", "\"ab\"cd,e", {{1, {"abcd", "e"}}}},
      {"bytes that are not UTF-8", "Na\xFFme\n", {{1, {"Na\xEF\xBF\xBDme"}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto rows = import::read_csv(bytes_of(c.text));
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(laid_out(*rows), c.rows);
  }
}

TEST(ReadCsv, AnUnclosedQuoteIsAnError) {
  auto rows = import::read_csv(bytes_of("Name,Class\n\"Asha,10\nRavi,9\n"));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), "the quoted field that starts on line 2 has no closing quote");
}

TEST(ReadCsv, KeepsTheRowsAnImportCanUseAndCountsTheRest) {
  std::string text = "Name\n";
  for (int i = 0; i < 5000; ++i)
    text += i % 2 == 0 ? "x\n" : ",\n";
  auto rows = import::read_csv(bytes_of(text));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->non_blank, 2501);
  EXPECT_EQ(rows->rows.size(), 2501u);
  text.clear();
  for (int i = 0; i < 5000; ++i)
    text += "x\n";
  rows = import::read_csv(bytes_of(text));
  EXPECT_EQ(rows->non_blank, 5000);
  EXPECT_EQ(rows->rows.size(), 3002u);
}

}  // namespace
}  // namespace quorva::test
