#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/csv_reader.hpp"
#include "import/import_support.hpp"
#include "import/workbook_reader.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva::test {
namespace {

using import::WorkbookFailure;
using Cells = std::vector<std::string>;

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
  // freexl reads a boolean as its number and gives formula cells no value.
  const Cells kXlsCells = {"1500.5", "2026-06-05", "2026-06-05", "05/06/2026", "46178", "1", "", "", "0987"};
  Cells stray(256);
  stray[255] = "stray";  // IV65536, the last cell an .xls can hold
  for (const auto& [file, cells] : {std::pair{"cells.xlsx", kCells},
                                    {"cells.xlsm", kCells},
                                    {"cells.ods", kCells},
                                    {"cells.xls", kXlsCells}}) {
    SCOPED_TRACE(file);
    Cells second = cells;
    while (!second.empty() && second.back().empty())
      second.pop_back();
    // Read in this process: the .xls's stray cell costs freexl seconds, which a loaded test machine
    // could stretch past the child's time limit; the other tests read through the child.
    auto rows = import::read_workbook_here(import_fixture(file));
    ASSERT_TRUE(rows.has_value()) << static_cast<int>(rows.error());
    EXPECT_EQ(laid_out(*rows), (LaidOutRows{{1, kHeadings}, {2, second}, {65536, stray}}));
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

TEST_F(Readers, WorkbookCellsOrcusLeavesOut) {
  // Inline strings, as libxlsxwriter writes them in constant-memory mode.
  EXPECT_EQ(rows_of(xlsx_of({{"Name", "Class"}, {"Asha", "10"}}, true)),
            (LaidOutRows{{1, {"Name", "Class"}}, {2, {"Asha", "10"}}}));
  // Error values, typed dates, text results without a formula, booleans from formulas, rich inline text.
  const char* sheet =
      "<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#N/A</v></c><c r=\"B1\" t=\"d\"><v>2026-06-05T10:00:00</v></c>"
      "<c r=\"C1\" t=\"str\"><v>plain</v></c><c r=\"D1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><is><r><t>two</t></r><r><t xml:space=\"preserve\"> runs</t></r>"
      "<rPh><t>phonetic</t></rPh></is></c></row>";
  EXPECT_EQ(rows_of(zip_of(xlsx_parts(sheet))),
            (LaidOutRows{{1, {"#N/A", "2026-06-05", "plain", "true", "two runs"}}}));
}

TEST_F(Readers, WorkbookPlacesAndDates) {
  const char* kDateStyles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>";
  // The 1904 origin, which orcus does not apply; a negative serial is no date.
  EXPECT_EQ(rows_of(zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"1\">"
                                      "<v>-1</v></c><c r=\"C1\"><v>45000</v></c></row>",
                                      "", "<workbookPr date1904=\"1\"/>", kDateStyles))),
            (LaidOutRows{{1, {"2027-03-16", "", "45000"}}}));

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
      "</table:table><table:table table:name=\"B\"><table:table-row><table:table-cell "
      "office:value-type=\"string\">"
      "<text:p>later sheets are not read</text:p></table:table-cell></table:table-row></table:table>";
  EXPECT_EQ(
      rows_of(ods_of(kTable)),
      (LaidOutRows{
          {1, {"AB", "", "4"}}, {2, {"a  b\nc"}}, {3, {"a  b\nc"}}, {4, {"false", "12:30", "", "0.25"}}}));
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
      // Damaged files on which the libraries themselves read out of bounds: their reader's child ends.
      {"freexl opening a damaged xls", import_fixture("crashes/freexl-iconv-stack-underflow.xls"),
       WorkbookFailure::CantOpen},
      {"freexl reading wild on a damaged xls", import_fixture("crashes/freexl-open-wild-read.xls"),
       WorkbookFailure::CantOpen},
      {"orcus parsing a damaged sheet", import_fixture("crashes/orcus-sheet-parser-overread.xlsx"),
       WorkbookFailure::SheetUnreadable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto rows = workbook(c.bytes);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error(), c.failure);
  }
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
