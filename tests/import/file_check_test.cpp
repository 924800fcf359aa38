/*
 * Tests for the import checker. A test database is built with a current and an earlier academic
 * year, a teacher, plans and four batches. CSV rows or workbook fixture bytes then go through
 * import::check_file, and the tests compare three things: the message that refuses a whole file,
 * each preview row's problems and note, and the items left to import. student(), teacher() and
 * with_headings() build rows in template column order. The fixture's check, check_csv, refusal and
 * problems wrap the checker with a fixed today and an optional cut-off. SetUp must run before any
 * helper uses db_, and the 28 members it puts in B-10-MAT are what the capacity test counts
 * against.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/call.hpp"
#include "import/import.hpp"
#include "import/import_support.hpp"
#include "import/lookups.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva::test {
namespace {

using ImportKind = import::Kind;
using Rows = std::vector<std::vector<std::string>>;

// kToday is the "today" every check receives. kCutoff, two weeks earlier, is the cut-off given to
// balance checks, which refuse a file that has rows but no cut-off.
constexpr Date kToday = day(2026, 7, 15);
constexpr Date kCutoff = day(2026, 7, 1);

// The order here is the order student() fills cells, so index 9 is the discount cell that
// TheFirstRowsTakeTheRoomLeftInABatch overwrites.
const std::vector<std::string> kStudentHeadings = {
    "Student name *", "Class *",        "Admission date *", "Parent or guardian name *",
    "Parent phone *", "Student mobile", "Address",          "Blood group",
    "Batch nos.",     "Discount",       "Message language"};
// Column order that teacher() fills, which differs from that function's parameter order.
const std::vector<std::string> kTeacherHeadings = {"Teacher name", "Phone", "Subjects", "Pay type",
                                                   "Pay rate",     "Email", "Address",  "Emergency contact",
                                                   "Joining date"};
// The first cell says who the row is about, and the last holds the rupee amount that is read.
const std::vector<std::string> kBalanceHeadings = {"Student or teacher", "Name", "Phone", "Amount pending"};

// A student row: name, admission date, parent phone and batches; the rest filled in as valid.
std::vector<std::string> student(std::string name, std::string admission = "05/06/2026",
                                 std::string phone = "9847012345", std::string batches = "",
                                 std::string discount = "", std::string language = "") {
  // Cells in kStudentHeadings order. Class "10" and parent "Ravi" are fixed, and student mobile,
  // address and blood group stay empty so they raise no problem.
  return {std::move(name),
          "10",
          std::move(admission),
          "Ravi",
          std::move(phone),
          "",
          "",
          "",
          std::move(batches),
          std::move(discount),
          std::move(language)};
}

// Phone comes second and subjects third, matching the heading order. Email, address and emergency
// contact are left empty.
std::vector<std::string> teacher(std::string name, std::string phone, std::string pay_type = "Per class",
                                 std::string rate = "400", std::string subjects = "Maths",
                                 std::string joined = "") {
  return {std::move(name),
          std::move(phone),
          std::move(subjects),
          std::move(pay_type),
          std::move(rate),
          "",
          "",
          "",
          std::move(joined)};
}

Rows with_headings(const std::vector<std::string>& headings, Rows rows) {
  rows.insert(rows.begin(), headings);
  return rows;
}

// A database with the current year 2026-27 (id 1) and the one before (id 2), a teacher, plans and
// the batches B-10-MAT (room for 30, 28 members), B-10-PHY, one inactive and one of the earlier year.
class ImportCheck : public ::testing::Test {
 protected:
  // Year 1 is the current year and is the one check() passes. B-10-OLD (inactive) and B-9-MAT
  // (year 2) exist so that lookups by code can be shown to skip them.
  void SetUp() override {
    db_ = open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    run("INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES "
        "(1, '2026-27', '2026-06-01', '2027-03-31', 1), (2, '2025-26', '2025-06-01', '2026-03-31', 0)");
    // Teacher id 1 is the phone that later rows duplicate and the person that the balance tests'
    // "T" row resolves to.
    run("INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', "
        "'monthly', 20000)");
    run("INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full'), (2, 2, 'Full')");
    // Only B-10-MAT has a capacity (30). A NULL capacity in the other batches puts no limit on
    // joiners.
    run("INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, capacity, start_date, "
        "end_date, yearly_fee, plan_id, active) VALUES "
        "(1, 1, 'B-10-MAT', '10', 'Maths', 1, 30, '2026-06-01', '2027-03-31', 3000, 1, 1),"
        "(2, 1, 'B-10-PHY', '10', 'Physics', 1, NULL, '2026-06-01', '2027-03-31', 3000, 1, 1),"
        "(3, 1, 'B-10-OLD', '10', 'Maths', 1, NULL, '2026-06-01', '2027-03-31', 3000, 1, 0),"
        "(4, 2, 'B-9-MAT', '9', 'Maths', 1, NULL, '2025-06-01', '2026-03-31', 3000, 2, 1)");
    // With 28 members, B-10-MAT has exactly 2 seats left. Their phones run from 9000000000 to
    // 9000000027, and the lookup test finds "Member 1" by one of them.
    for (int i = 0; i < 28; ++i)
      add_student("Member " + std::to_string(i), "90000000" + two_digits(i), {1});
  }

  // Pads 0..9 to two digits so a phone built from an 8-digit prefix stays 10 digits, for example 7
  // gives "07". From 100 up the result has three digits.
  static std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

  // In a void helper an ASSERT failure returns from run only, not from the calling test. The
  // failing SQL is printed with it.
  void run(const std::string& sql) { ASSERT_TRUE(db_->exec(sql)) << sql; }

  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void. Each student gets class 10, admission 2026-06-01 and, in every batch listed, a
  // fee of 3000.
  std::int64_t add_student(const std::string& name, const std::string& phone,
                           std::vector<std::int64_t> batches = {}, bool active = true) {
    EXPECT_TRUE(
        db_->run("INSERT INTO students (name, class, parent_name, parent_phone, admission_date, active) "
                 "VALUES (?1, '10', 'Parent', ?2, '2026-06-01', ?3)",
                 name, phone, active));
    // The row id is read right after the student insert, before any batch_students insert changes
    // it.
    const std::int64_t id = db_->last_insert_rowid();
    for (std::int64_t batch : batches)
      EXPECT_TRUE(
          db_->run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on) "
                   "VALUES (?1, ?2, 3000, '2026-06-01')",
                   batch, id));
    return id;
  }

  std::expected<import::FileCheck, AppError> check(ImportKind kind, std::string_view file_name,
                                                   const Bytes& bytes,
                                                   std::optional<Date> cutoff = std::nullopt) {
    // Academic year 1 is always the one imported into, and kToday is always the date the checker
    // treats as today.
    return import::check_file(*db_, platform_, kind, file_name, bytes, 1, cutoff, kToday);
  }
  std::expected<import::FileCheck, AppError> check_csv(ImportKind kind, const Rows& rows,
                                                       std::optional<Date> cutoff = std::nullopt) {
    // The rows are written as CSV bytes under the name "file.csv".
    return check(kind, "file.csv", bytes_of(csv_of(rows)), cutoff);
  }
  // The message of a file refused as a whole, or "accepted".
  std::string refusal(ImportKind kind, std::string_view file_name, const Bytes& bytes,
                      std::optional<Date> cutoff = std::nullopt) {
    auto checked = check(kind, file_name, bytes, cutoff);
    // A refusal is compared by its text, so a change in wording fails the tests that use this
    // helper.
    return checked ? "accepted" : checked.error().text();
  }
  // Each row's problems, "key: message" joined by " | ", and its note after "note: ".
  std::vector<std::string> problems(const import::FileCheck& checked) {
    // An empty string marks a row with no problem and no note. Problems appear in the order
    // row.errors iterates them.
    std::vector<std::string> out;
    for (const import::PreviewRow& row : checked.preview.rows) {
      std::string text;
      for (const auto& [key, message] : row.errors)
        text += (text.empty() ? "" : " | ") + key + ": " + message;
      if (row.note) text += (text.empty() ? "" : " | ") + std::string("note: ") + *row.note;
      out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> problems_of(ImportKind kind, const Rows& rows,
                                       std::optional<Date> cutoff = std::nullopt) {
    // A refused file is recorded as a non-fatal failure, and an empty vector is returned so the
    // caller's comparison also fails without touching a missing value.
    auto checked = check_csv(kind, rows, cutoff);
    EXPECT_TRUE(checked.has_value()) << (checked ? "" : checked.error().text());
    return checked ? problems(*checked) : std::vector<std::string>{};
  }

  // Declaration order matters: platform_ is built from dir_.path(), and members are destroyed in
  // reverse order, so db_ is closed before dir_ goes away.
  TempDir dir_;
  FakePlatform platform_{dir_.path()};
  std::unique_ptr<db::Db> db_;
};

// Each case is a file refused as a whole. The pairs below pin which check wins when two apply: the
// name before the content, the row count before the missing columns, and an empty heading row
// before the missing cut-off.
TEST_F(ImportCheck, FileRefusalsInTheirOrder) {
  auto csv = [](const Rows& rows) { return bytes_of(csv_of(rows)); };
  // i runs from 0 to 2999 and adds a blank row at each multiple of 100, which is 30 blank rows.
  // The 3000 data rows are still exactly at the limit.
  Rows long_file = {kStudentHeadings};
  for (int i = 0; i < 3000; ++i) {
    long_file.push_back(student("S" + std::to_string(i)));
    if (i % 100 == 0) long_file.push_back({"", " "});  // blank rows do not count
  }
  Rows too_long = long_file;
  too_long.push_back(student("One more"));
  Rows too_long_and_missing = too_long;
  // Replacing the heading row makes the columns missing as well, yet the 3001-row message is still
  // the one expected.
  too_long_and_missing[0] = {"Name"};

  const struct {
    const char* name;
    ImportKind kind;
    std::string file_name;
    Bytes bytes;
    std::optional<Date> cutoff;
    std::string message;
  } kCases[] = {
      {"a text file",
       ImportKind::Students,
       "list.txt",
       csv({{"x"}}),
       {},
       "Choose an Excel file (.xlsx) or a .csv file."},
      {"almost csv",
       ImportKind::Students,
       "a.cs",
       csv({{"x"}}),
       {},
       "Choose an Excel file (.xlsx) or a .csv file."},
      {"a name of three bytes",
       ImportKind::Students,
       "xls",
       csv({{"x"}}),
       {},
       "Choose an Excel file (.xlsx) or a .csv file."},
      {"the name before anything else",
       ImportKind::Students,
       "empty.txt",
       {},
       {},
       "Choose an Excel file (.xlsx) or a .csv file."},
      {"a workbook name on a CSV",
       ImportKind::Students,
       "pupils.xlsx",
       csv({{"Name"}}),
       {},
       "Couldn't open the Excel file. Save it as .xlsx and try again."},
      {"no sheets", ImportKind::Students, "book.ods", ods_of(""), {}, "The Excel file has no sheets."},
      {"first sheet damaged",
       ImportKind::Students,
       "book.xlsx",
       zip_of(xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>")),
       {},
       "Couldn't read the first sheet of the Excel file."},
      {"unclosed quote",
       ImportKind::Students,
       "Pupils.CSV",
       bytes_of("Name\n\"Asha\n"),
       {},
       "Couldn't read the CSV file: the quoted field that starts on line 2 has no closing quote"},
      {"nothing in it", ImportKind::Students, ".csv", {}, {}, "The file is empty."},
      {"only blank rows",
       ImportKind::Students,
       "blank.csv",
       csv({{"", " "}, {"\t"}}),
       {},
       "The file is empty."},
      {"3,001 rows",
       ImportKind::Students,
       "long.csv",
       csv(too_long),
       {},
       "The file has 3001 rows. Import at most 3000 at a time."},
      {"too long before a missing column",
       ImportKind::Students,
       "long.csv",
       csv(too_long_and_missing),
       {},
       "The file has 3001 rows. Import at most 3000 at a time."},
      {"3,000 rows pass the count", ImportKind::Students, "long.csv", csv(long_file), {}, "accepted"},
      {"missing columns in table order",
       ImportKind::Students,
       "short.csv",
       csv({{"Student name", "Class", "Parent name", "Mobile"}, {"Asha", "10", "Ravi", "9847012345"}}),
       {},
       "The file is missing these columns: Admission date, Parent phone. Use Quorva's template, and keep its "
       "heading row."},
      {"headings only",
       ImportKind::Students,
       "head.csv",
       csv({kStudentHeadings}),
       {},
       "The file has headings but no rows to import."},
      {"balances without a cut-off",
       ImportKind::Balances,
       "b.csv",
       csv({kBalanceHeadings, {"Student", "Asha", "9847012345", "0"}}),
       {},
       "Choose the cut-off date first."},
      {"headings only before the cut-off",
       ImportKind::Balances,
       "b.csv",
       csv({kBalanceHeadings}),
       {},
       "The file has headings but no rows to import."},
      {"balances with a cut-off", ImportKind::Balances, "b.csv",
       csv({kBalanceHeadings, {"Student", "Asha", "9847012345", "0"}}), kCutoff, "accepted"},
  };
  // Each case runs against the same fixture database, and the case name is traced so a failing
  // case can be found.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.kind, c.file_name, c.bytes, c.cutoff), c.message);
  }
}

// A workbook whose reader program is not installed, or whose bytes can't be handed to it, is a file
// that can't be opened; a CSV file, read in this process, still reads.
TEST_F(ImportCheck, AWorkbookReaderThatCantStartRefusesWorkbooksOnly) {
  const std::string cant_open = "Couldn't open the Excel file. Save it as .xlsx and try again.";
  const Bytes xlsx = import_fixture("students.xlsx");
  ASSERT_EQ(refusal(ImportKind::Students, "students.xlsx", xlsx), "accepted");
  // The flag stays set for the next three checks. Both workbook names are refused with the open
  // message, while the CSV file, read without that program, is still accepted.
  platform_.programs_missing = true;
  EXPECT_EQ(refusal(ImportKind::Students, "students.xlsx", xlsx), cant_open);
  EXPECT_EQ(refusal(ImportKind::Students, "students.xls", import_fixture("students.xls")), cant_open);
  EXPECT_EQ(refusal(ImportKind::Students, "students.csv", import_fixture("students.csv")), "accepted");
  // The first fault is cleared before the second is set, so the last check fails on the memory
  // file alone.
  platform_.programs_missing = false;
  platform_.memory_file_error = "no memory";
  EXPECT_EQ(refusal(ImportKind::Students, "students.xlsx", xlsx), cant_open);
}

TEST_F(ImportCheck, TheContentNotTheNameChoosesTheReader) {
  const Bytes xlsx = import_fixture("students.xlsx");
  // The same workbook bytes under .xls, upper-case .XLSM and .ods names still yield the fixture's
  // three rows.
  for (const char* name : {"x.xls", "fees.XLSM", "book.ods"}) {
    SCOPED_TRACE(name);
    auto checked = check(ImportKind::Students, name, xlsx);
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    EXPECT_EQ(checked->preview.rows.size(), 3u);
  }
}

// The five formats must each give zero bad rows and three items, and their JSON previews must be
// byte-for-byte equal.
TEST_F(ImportCheck, OneStudentsFilePreviewsAlikeFromEveryFormat) {
  std::vector<std::string> previews;
  for (const char* file :
       {"students.xlsx", "students.xlsm", "students.ods", "students.xls", "students.csv"}) {
    SCOPED_TRACE(file);
    auto checked = check(ImportKind::Students, file, import_fixture(file));
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    EXPECT_EQ(checked->preview.bad, 0) << ::testing::PrintToString(problems(*checked));
    EXPECT_EQ(checked->items.size(), 3u);
    previews.push_back(commands::to_json(checked->preview));
  }
  for (const std::string& preview : previews)
    EXPECT_EQ(preview, previews.front());
  // One row's serialised form is checked in full. Phone and discount cells keep their written
  // text, a multi-line address keeps its newline, and empty errors serialise as {} with a null
  // note.
  EXPECT_NE(
      previews.front().find(R"({"line":6,"cells":["Rahul Nair","9","2026-06-10","Gopika Nair",)"
                            R"("+91 94470 11111","9447022222","Near the temple\nThrissur","o+","B-10-MAT",)"
                            R"("Rs. 1,000/-","English"],"errors":{},"note":null})"),
      std::string::npos)
      << previews.front();
}

// The one students sheet that every workbook of the corpus holds (tests/data/import/corpus), as the
// preview shows it: numbers, numbers and dates as text, date cells of both date systems, formulas,
// empty texts, booleans, blank rows, a hidden row, a merged address, Malayalam and Hindi.
struct CorpusRow {
  // The file line the preview reports, the cells as the preview shows them, and the problems the
  // row must carry.
  std::int64_t line;
  std::vector<std::string> cells;
  import::RowProblems errors;
};
const std::vector<CorpusRow> kCorpusSheet = {
    {2,
     {"Anjali Menon", "10", "05/06/2026", "Suresh Menon", "9876543210", "", "Kaloor, Ernakulam", "B+",
      "B-10-MAT, b-10-phy", "500", "Malayalam"},
     {}},
    {3,
     {"അനഘ രാജ്", "9", "2026-06-05", "രാജൻ പി", "98470 12345", "9447022222", "", "O+", "B-10-PHY", "1000",
      "മലയാളം"},
     {}},
    {6,
     {"प्रिया शर्मा", "Plus One", "5/6/26", "राजेश शर्मा", "+91 94470 11111", "", "true", "AB-", "B-10-PHY",
      "500", "English"},
     {}},
    {7,
     {"Rahul Nair", "8", "2026-06-10", "Gopika Nair", "9447033333", "", "false", "", "B-10-MAT", "0", "हिंदी"},
     {}},
    {8,
     {"Fathima K", "12", "10.06.2026", "Abdul Khader", "9447044444", "", "Near the mosque, Aluva", "", "", "",
      "English"},
     {}},
    {9,
     {"Meera Das", "Plus Two", "2026-06-12", "Das K", "9447055555", "9447066666", "Line one\nLine two", "A-",
      "B-10-PHY", "Rs. 1,000/-", ""},
     {}},
};

// What a writer's file can't carry, by the start of its file name: the cell as it reads instead, and
// the problem it gives.
struct CorpusDifference {
  // The prefix of the corpus file name that selects this difference, for example "xlwt".
  std::string_view writer;
  std::int64_t line;
  std::string_view key;
  std::optional<std::string_view> problem;
};
// With a problem, the cell is emptied and the problem is expected. With nullopt, the cell is only
// expected to read as empty.
constexpr CorpusDifference kCorpusDifferences[] = {
    // openpyxl saves a formula without the value it had: the cell can't be read.
    {"openpyxl", 6, "discount", import::kUnreadableCell},
    {"openpyxl", 6, "msgLang", import::kUnreadableCell},
    {"openpyxl", 7, "address", import::kUnreadableCell},
    // xlwt saves an empty text as every formula's value.
    {"xlwt", 6, "discount", std::nullopt},
    {"xlwt", 6, "msgLang", std::nullopt},
    {"xlwt", 7, "address", std::nullopt},
};

std::vector<CorpusRow> corpus_sheet_of(std::string_view file) {
  std::vector<CorpusRow> rows = kCorpusSheet;
  const auto all = import::columns(ImportKind::Students);
  for (const CorpusDifference& difference : kCorpusDifferences) {
    if (!file.starts_with(difference.writer)) continue;
    const auto column = std::ranges::find(all, difference.key, &import::ImportColumn::key) - all.begin();
    for (CorpusRow& row : rows) {
      if (row.line != difference.line) continue;
      row.cells[static_cast<std::size_t>(column)].clear();
      if (difference.problem) row.errors[std::string(difference.key)] = *difference.problem;
    }
  }
  return rows;
}

TEST_F(ImportCheck, EveryWriterGivesTheSamePreview) {
  // Every writer must own at least one corpus file, so a missing fixture set fails here instead of
  // the loop below passing over nothing.
  const std::vector<std::string> files = corpus_files();
  for (const char* writer :
       {"gnumeric", "handmade", "libreoffice", "odfpy", "openpyxl", "xlsxwriter", "xlwt"})
    EXPECT_TRUE(std::ranges::any_of(files, [&](const std::string& file) { return file.starts_with(writer); }))
        << writer;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto checked = check(ImportKind::Students, file, import_fixture("corpus/" + file));
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    const std::vector<CorpusRow> expected = corpus_sheet_of(file);
    // Sizes are asserted first so the index loop cannot run past the preview's rows.
    ASSERT_EQ(checked->preview.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const import::PreviewRow& row = checked->preview.rows[i];
      SCOPED_TRACE("line " + std::to_string(expected[i].line));
      EXPECT_EQ(row.line, expected[i].line);
      EXPECT_EQ(row.cells, expected[i].cells);
      EXPECT_EQ(row.errors, expected[i].errors);
    }
  }
}

// One sheet with the columns of all three kinds, saved by real writers (tests/data/import/corpus/amounts),
// and saved as CSV by LibreOffice and Gnumeric, which write each date as the text it shows, and by
// LibreOffice in English (USA), which writes each date month first. Its rupee cells (discount, pay
// rate, amount pending) hold: on line 2 the 500, 400 and 1500 typed into cells formatted DD/MM/YYYY,
// which read as 1901 and 1904 dates; on line 3 the date 5 June 2026; on line 4 the plain numbers; on
// line 5 the number 3,000,000, whose date would be past 9999; on lines 6 and 7 dates typed as text,
// line 7's month first and year first with spaces. Line 2's class is the 10 typed into a cell
// formatted DD/MM/YYYY.
TEST_F(ImportCheck, ADateInARupeesColumnIsAProblemOfItsCell) {
  // Only the second student's line can match anyone. Both are added so that the expected balance
  // list shows which row became an item.
  add_student("Anjali Menon", "9876543210");
  const std::int64_t meera = add_student("Meera Das", "9447055555");
  const std::string kDate(import::kDateInAmountCell);
  const struct {
    ImportKind kind;
    std::string key;
    // For Balances this is empty: 3,000,000 raises no amount problem there, and the row fails on
    // its name lookup instead.
    std::string as_amount;  // the problem of 3,000,000 read as an amount
  } kKinds[] = {{ImportKind::Students, "discount", "Enter the discount (₹0 to ₹10,00,000)."},
                {ImportKind::Teachers, "payRate", "Enter the pay (₹1 to ₹50,000)."},
                {ImportKind::Balances, "amount", ""}};
  const std::vector<std::string> files = corpus_files("corpus/amounts");
  // Each named writer's file must be present, so the loop below cannot silently skip a format.
  for (const char* writer :
       {"gnumeric.csv", "gnumeric.ods", "gnumeric.xls", "gnumeric.xlsx", "libreoffice.csv",
        "libreoffice-en-us.csv", "libreoffice.ods", "libreoffice.xls", "libreoffice.xlsx",
        "openpyxl-iso-dates.xlsx", "openpyxl.xlsx", "xlsxwriter.xlsx", "xlwt.xls"})
    EXPECT_TRUE(std::ranges::find(files, writer) != files.end()) << writer;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Bytes bytes = import_fixture("corpus/amounts/" + file);
    const bool csv = file.ends_with(".csv");
    // Each file is checked three times, once per kind, against the same bytes and cut-off.
    for (const auto& [kind, key, as_amount] : kKinds) {
      SCOPED_TRACE(key);
      auto checked = check(kind, file, bytes, kCutoff);
      ASSERT_TRUE(checked.has_value()) << checked.error().text();
      std::vector<std::string> found;
      for (const import::PreviewRow& row : checked->preview.rows) {
        const auto problem = row.errors.find(key);
        found.push_back(problem == row.errors.end() ? "" : problem->second);
      }
      // Gnumeric's CSV writes the number past 9999 as its digits, which nothing tells from an amount;
      // LibreOffice's writes a date of the year 10113.
      const bool past_9999_shown = file != "gnumeric.csv";
      EXPECT_EQ(found, (std::vector<std::string>{kDate, kDate, "", past_9999_shown ? kDate : as_amount, kDate,
                                                 kDate}));
      if (kind == ImportKind::Students) {
        // A CSV file carries no formats: its class is the date's text, which a class may be.
        const import::RowProblems& first = checked->preview.rows[0].errors;
        const auto class_problem = first.find("class");
        EXPECT_EQ(class_problem == first.end() ? "" : class_problem->second,
                  csv ? "" : std::string(import::kDateInClassCell));
        continue;
      }
      // The remaining checks cover only Balances, where a rupee cell becomes an item.
      if (kind != ImportKind::Balances) continue;
      // Nobody is looked up beside the date (Ravi Kumar, Fathima K, Bal Kid and Usha Kid are not in
      // Quorva), and only the plain number is imported: never Anjali Menon's 1500 as the 1,90,40,208 of
      // its date's digits.
      const std::string unknown =
          "name: No student in Quorva with this name and parent's phone. Import or add students first.";
      EXPECT_EQ(problems(*checked), (std::vector<std::string>{"amount: " + kDate, "amount: " + kDate, "",
                                                              past_9999_shown ? "amount: " + kDate : unknown,
                                                              "amount: " + kDate, "amount: " + kDate}));
      // A non-balance item becomes (-1, -1), so an item of the wrong kind shows up in the
      // comparison.
      std::vector<std::pair<std::int64_t, std::int64_t>> balances;  // student id, amount
      for (const import::ImportItem& item : checked->items) {
        const auto* balance = std::get_if<import::OpeningBalance>(&item);
        balances.emplace_back(balance ? balance->student_id : -1, balance ? balance->amount : -1);
      }
      // The only item is the plain-number row matched to the second student added above.
      EXPECT_EQ(balances, (decltype(balances){{meera, 1500}}));
    }
  }
}

// A date typed as text reads as rupees once its separators are dropped ("5/6/26" as 5,626), so in a
// rupees column it is the cell's problem, however it is written and in whatever order; amounts that end
// in "/-" or "-", or group lakhs with spaces, are still amounts; and digits split otherwise are the
// column's own problem, never one number.
TEST_F(ImportCheck, ADateTypedInARupeesColumnIsNoAmount) {
  // B-ALL has no capacity, so the 33 student rows below never fail on seats.
  run("INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) VALUES (5, 1, 'B-ALL', '10', 'All', 1, '2026-06-01', '2027-03-31', 500000, 1)");
  const std::vector<std::string> kDates = {
      "05/06/2026", "5/6/26",     "05.06.2026",  "05 06 2026",  "2026-06-05", "1904/02/08",
      "02/08/1904", "5-6-2026",   "31/02/2026",  "19/09/10113", "06/15/2026", "12/31/2026",
      "6/15/26",    "2026 06 05", "  6/15/26  ", "06.15.2026",  "09/19/10113"};
  // Each amount is paired with the value it must import, for example "1 10 000" as 110000 and
  // "1e3" as 1000.
  const std::vector<std::pair<std::string, std::int64_t>> kAmounts = {
      {"Rs. 1,500/-", 1500}, {"1,500/-", 1500},    {"1500/-", 1500},    {"1500-", 1500}, {"₹ 2,000", 2000},
      {"Rs1500", 1500},      {"1,00,000", 100000}, {"1500.00", 1500},   {"1e3", 1000},   {"1 10 000", 110000},
      {"2026", 2026},        {" 1500 ", 1500},     {"10 010.00", 10010}};
  // These fall in neither group: they are neither a date nor an amount, so each must get the
  // column's own problem.
  const std::vector<std::string> kNeither = {"13/13/2026", "1500-00", "5 / 6 / 2026"};
  const std::string kDate(import::kDateInAmountCell);
  const struct {
    ImportKind kind;
    std::string key;
    const std::vector<std::string>& headings;
    std::string own;  // the column's problem with a text that is no amount
  } kKinds[] = {
      {ImportKind::Students, "discount", kStudentHeadings, "Write the discount in rupees, e.g. 500."},
      {ImportKind::Teachers, "payRate", kTeacherHeadings, "Write the pay in rupees, e.g. 400."},
      {ImportKind::Balances, "amount", kBalanceHeadings, "Write the amount in rupees, e.g. 1500."}};
  // Row i of each file holds cells[i]: 17 dates first, then 13 amounts, then 3 others, 33 rows in
  // all.
  std::vector<std::string> cells = kDates;
  for (const auto& [cell, amount] : kAmounts)
    cells.push_back(cell);
  cells.insert(cells.end(), kNeither.begin(), kNeither.end());
  for (const auto& [kind, key, headings, own] : kKinds) {
    SCOPED_TRACE(key);
    Rows rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Names and phones are unique per index so no row is flagged as a duplicate. two_digits
      // keeps the phone at 10 digits for indices up to 99.
      const std::string name = key + " " + std::to_string(i);
      const std::string phone = "98473000" + two_digits(static_cast<int>(i));
      if (kind == ImportKind::Students) rows.push_back(student(name, "05/06/2026", phone, "B-ALL", cells[i]));
      if (kind == ImportKind::Teachers) rows.push_back(teacher(name, phone, "Monthly", cells[i]));
      if (kind == ImportKind::Balances) {
        // A balance row only becomes an item if its student exists, so each one is added before
        // its row.
        add_student(name, phone);
        rows.push_back({"Student", name, phone, cells[i]});
      }
    }
    auto checked = check_csv(kind, with_headings(headings, rows), kCutoff);
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    // Building the expected list: the first 17 entries get the date problem, resize to 30 fills
    // the 13 amount rows with "", and the final resize gives the last 3 rows the column's own
    // problem.
    std::vector<std::string> expected(kDates.size(), key + ": " + kDate);
    expected.resize(kDates.size() + kAmounts.size());
    expected.resize(cells.size(), key + ": " + own);
    EXPECT_EQ(problems(*checked), expected);
    // Only the amount rows become items. The loop assumes items keep the order of their rows, so
    // item i pairs with cells[17 + i].
    ASSERT_EQ(checked->items.size(), kAmounts.size());
    std::vector<std::pair<std::string, std::int64_t>> read;
    for (std::size_t i = 0; i < checked->items.size(); ++i) {
      const import::ImportItem& item = checked->items[i];
      const std::string& cell = cells[kDates.size() + i];
      if (const auto* s = std::get_if<import::StudentItem>(&item)) read.emplace_back(cell, s->input.discount);
      if (const auto* t = std::get_if<import::TeacherItem>(&item)) read.emplace_back(cell, t->input.pay_rate);
      if (const auto* b = std::get_if<import::OpeningBalance>(&item)) read.emplace_back(cell, b->amount);
    }
    EXPECT_EQ(read, kAmounts);
  }
}

// Headings must match whatever their case, trailing colon or star, extra spaces or parentheses. In
// the last case "Phone" in column E is taken before "Parent phone" in column F.
TEST_F(ImportCheck, HeadingsMatchByKeyFromTheLeft) {
  const struct {
    const char* name;
    std::vector<std::string> headings;
    std::string name_cell;   // what the name column reads in the data row
    std::string phone_cell;  // what the parent phone column reads
  } kCases[] = {
      {"capitals", {"STUDENT NAME", "Class", "Admission date", "Parent name", "Parent phone"}, "A", "E"},
      {"a colon and a star",
       {"Student name:", "Class *", "Admission date", "Guardian", "Parent phone *"},
       "A",
       "E"},
      {"spaces all around", {"  Student   name  ", "Std", "Joined", "Father", "(Parent) phone"}, "A", "E"},
      {"the leftmost match wins",
       {"Name", "Class", "Admission", "Mother", "Phone", "Parent phone"},
       "A",
       "E"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The data row's six cells are named by their column letter, so the test can see which heading
    // each field was read from.
    auto checked = check_csv(ImportKind::Students, {c.headings, {"A", "B", "C", "D", "E", "F"}});
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    const auto& cells = checked->preview.rows.at(0).cells;
    EXPECT_EQ(cells[0], c.name_cell);
    EXPECT_EQ(cells[4], c.phone_cell);
    // In every case column F is either absent or taken by an earlier match, so the student mobile
    // field reads as empty.
    EXPECT_EQ(cells[5], "");  // a column the file does not carry reads as empty
  }
  // The key itself is no heading.
  EXPECT_EQ(
      refusal(ImportKind::Students, "a.csv",
              bytes_of(csv_of(
                  {{"Student name", "Class", "Admission date", "Parent name", "parentPhone"}, {"A"}}))),
      "The file is missing these columns: Parent phone. Use Quorva's template, and keep its heading row.");
  // A short data row reads its missing cells as empty; headings in row 3 make the data start at line 2.
  auto checked =
      check_csv(ImportKind::Students,
                {{},
                 {},
                 {"Discount (Rs.)", "Student name", "Class", "Admission date", "Parent name", "Parent phone"},
                 {"500", "Asha"}});
  // "500" sits under "Discount (Rs.)", the first column, so it lands in the discount field (index
  // 9). "Asha" is the name, leaving class empty.
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->preview.rows[0].line, 2);
  EXPECT_EQ(checked->preview.rows[0].cells[9], "500");
  EXPECT_EQ(checked->preview.rows[0].cells[1], "");
}

// Expected counts: 9 rows have a problem, so 6 of the 15 become items, in row order. The three
// Asha Menon spellings agree once spaces, case, +91 and a leading 0 are set aside; the first is
// the file's row 11, and the later two cite it. The two "No phone" rows are flagged for the phone
// only.
TEST_F(ImportCheck, StudentRows) {
  add_student("Existing Child", "9847099999");
  const auto rows = with_headings(
      kStudentHeadings, {
                            student("Blank date", ""),
                            student("Impossible date", "31/02/2026"),
                            student("Two batches", "2026-06-05", "9847000001", "b-10-mat; B-10-PHY"),
                            student("One batch", "5/6/26", "9847000002", "B-10-PHY,,"),
                            student("Unknown batches", "05/06/2026", "9847000003", "X-1, B-10-OLD, B-9-MAT"),
                            student("Rupees", "05/06/2026", "9847000004", "B-10-PHY", "Rs. 500", "ML"),
                            student("Percent", "05/06/2026", "9847000005", "", "5%", "Tamil"),
                            student("Malayalam word", "05/06/2026", "9847000006", "", "", "മലയാളം"),
                            student("Hindi word", "05/06/2026", "9847000007", "", "", "हिंदी"),
                            student("Asha  Menon", "05/06/2026", "98470 12300"),
                            student("asha menon", "05/06/2026", "+91 98470 12300"),
                            student("ASHA MENON", "05/06/2026", "098470 12300"),
                            student("No phone", "05/06/2026", ""),
                            student("No phone", "05/06/2026", ""),
                            student("Existing Child", "05/06/2026", "9847099999"),
                        });
  auto checked = check_csv(ImportKind::Students, rows);
  ASSERT_TRUE(checked.has_value()) << checked.error().text();
  EXPECT_EQ(problems(*checked),
            (std::vector<std::string>{
                "admissionDate: Enter the admission date.",
                "admissionDate: Write the date as DD/MM/YYYY, e.g. 05/06/2026.",
                "",
                "",
                "batchIds: There's no batch B-9-MAT this year. Check the Batches screen.",
                "",
                "discount: Write the discount in rupees, e.g. 500. | msgLang: Write Malayalam, "
                "English or Hindi, or leave it blank.",
                "",
                "",
                "",
                "name: Same student and parent's number as row 11.",
                "name: Same student and parent's number as row 11.",
                "parentPhone: Enter a mobile number.",
                "parentPhone: Enter a mobile number.",
                "name: A student with this name and parent's number is already on record.",
            }));
  EXPECT_EQ(checked->preview.bad, 9);
  ASSERT_EQ(checked->items.size(), 6u);
  // items[0] is the "Two batches" row. Codes match regardless of case across a ";" separator, and
  // the date written 2026-06-05 is kept as ISO.
  const auto& two = std::get<import::StudentItem>(checked->items[0]);
  EXPECT_EQ(two.input.batch_ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(two.input.admission_date, "2026-06-05");
  // items[2] to items[4] are the Rupees, Malayalam and Hindi rows. "ML" and the Malayalam word
  // both store "ml", and the Hindi word stores "hi".
  const auto& rupees = std::get<import::StudentItem>(checked->items[2]);
  EXPECT_EQ(rupees.input.discount, 500);
  EXPECT_EQ(rupees.input.msg_lang, "ml");
  EXPECT_EQ(std::get<import::StudentItem>(checked->items[3]).input.msg_lang, "ml");
  EXPECT_EQ(std::get<import::StudentItem>(checked->items[4]).input.msg_lang, "hi");
}

TEST_F(ImportCheck, AParentsNumberWithIndiasCodeIsARowProblemUnderAnotherCode) {
  // With the WhatsApp country code set to 1, a number written with +91 is a row problem, while the
  // bare 10-digit number beside it is clean.
  run("UPDATE settings SET value = '1' WHERE key = 'whatsapp.country_code'");
  const auto rows = with_headings(kStudentHeadings, {student("Asha", "05/06/2026", "+91 98470 12300"),
                                                     student("Binu", "05/06/2026", "98470 12301")});
  EXPECT_EQ(problems_of(ImportKind::Students, rows),
            (std::vector<std::string>{"parentPhone: This number starts with +91, but this centre's WhatsApp "
                                      "chats open only numbers under +1, so this number can't be messaged "
                                      "from here.",
                                      ""}));
}

// Each dialling form in kIndiaCodeForms is refused when the centre's code is 971 and accepted
// under 91, where every form is stored as the same 10 digits.
TEST_F(ImportCheck, AParentsNumberWithIndiasCodeDialledFromAbroad) {
  Rows rows;
  for (const std::string& form : kIndiaCodeForms)
    rows.push_back(student("Child " + std::to_string(rows.size() + 1), "05/06/2026", form));
  rows = with_headings(kStudentHeadings, rows);

  run("UPDATE settings SET value = '971' WHERE key = 'whatsapp.country_code'");
  EXPECT_EQ(problems_of(ImportKind::Students, rows),
            std::vector<std::string>(kIndiaCodeForms.size(), "parentPhone: " + india_code_refusal("971")));

  run("UPDATE settings SET value = '91' WHERE key = 'whatsapp.country_code'");
  auto checked = check_csv(ImportKind::Students, rows);
  ASSERT_TRUE(checked.has_value()) << checked.error().text();
  EXPECT_EQ(problems(*checked), std::vector<std::string>(kIndiaCodeForms.size(), ""));
  ASSERT_EQ(checked->items.size(), kIndiaCodeForms.size());
  for (const import::ImportItem& item : checked->items)
    EXPECT_EQ(std::get<import::StudentItem>(item).valid.parent_phone, "9847012345");
}

// Two seats are left in B-10-MAT. Rows 1 and 2 take them, and rows 3 and 4 get the capacity
// problem, while B-10-PHY, with no capacity, takes all four.
TEST_F(ImportCheck, TheFirstRowsTakeTheRoomLeftInABatch) {
  Rows rows = {kStudentHeadings};
  for (int i = 1; i <= 4; ++i)
    rows.push_back(student("Joiner " + std::to_string(i), "05/06/2026", "984700000" + std::to_string(i),
                           "B-10-MAT, B-10-PHY"));
  // A row that already has a problem takes its seat all the same.
  rows[1][9] = "lots";
  auto checked = check_csv(ImportKind::Students, rows);
  ASSERT_TRUE(checked.has_value());
  const std::string full = "batchIds: B-10-MAT would have more than 30 students.";
  EXPECT_EQ(problems(*checked),
            (std::vector<std::string>{"discount: Write the discount in rupees, e.g. 500.", "", full, full}));
}

// Weekly, blank and "per  hour" (two spaces) get the pay-type problem. Dashes, underscores and
// case do not matter. Phones are compared as digits, so "+91 98470 20014" repeats row 15 and
// "09847011111" matches the teacher on record.
TEST_F(ImportCheck, TeacherRows) {
  const auto rows = with_headings(
      kTeacherHeadings, {
                            teacher("Monthly", "9847020001", "Monthly", "Rs. 15,000",
                                    "Maths, Physics / Chemistry", "2024-06-01"),
                            teacher("Salary", "9847020002", "Salary", "15000", "Maths,,", "1/6/24"),
                            teacher("Per month", "9847020003", "per month", "15000"),
                            teacher("Hourly", "9847020004", "Hourly", "300"),
                            teacher("Dashed", "9847020005", "per-hour", "300"),
                            teacher("Underscored", "9847020006", "PER_HOUR", "300"),
                            teacher("Session", "9847020007", "Per session"),
                            teacher("Class", "9847020008", "class"),
                            teacher("Weekly", "9847020009", "Weekly"),
                            teacher("Blank pay", "9847020010", ""),
                            teacher("Two spaces", "9847020011", "per  hour"),
                            teacher("Words", "9847020012", "Per class", "four hundred"),
                            teacher("Bad date", "9847020013", "Per class", "400", "Maths", "31/02/2024"),
                            teacher("First", "98470 20014"),
                            teacher("Second", "+91 98470 20014"),
                            teacher("On record", "9847011111"),
                            teacher("On record again", "09847011111"),
                        });
  auto checked = check_csv(ImportKind::Teachers, rows);
  ASSERT_TRUE(checked.has_value());
  const std::string choose = "payType: Choose how this teacher is paid.";
  const std::string meera = "phone: Meera Nair already has this number in Quorva.";
  EXPECT_EQ(problems(*checked),
            (std::vector<std::string>{"", "", "", "", "", "", "", "", choose, choose, choose,
                                      "payRate: Write the pay in rupees, e.g. 400.",
                                      "joinedOn: Write the date as DD/MM/YYYY, e.g. 01/06/2024.", "",
                                      "phone: Same phone number as row 15.", meera, meera}));
  // The 9 items are the first eight rows plus "First". kinds gives the stored pay type for each of
  // the first eight in order.
  ASSERT_EQ(checked->items.size(), 9u);
  const auto& monthly = std::get<import::TeacherItem>(checked->items[0]);
  EXPECT_EQ(monthly.input.pay_type, "monthly");
  EXPECT_EQ(monthly.input.pay_rate, 15000);
  EXPECT_EQ(monthly.valid.subjects, (std::vector<std::string>{"Maths", "Physics", "Chemistry"}));
  EXPECT_EQ(monthly.valid.joined_on, "2024-06-01");
  EXPECT_FALSE(monthly.input.pin.has_value());
  const auto& salary = std::get<import::TeacherItem>(checked->items[1]);
  EXPECT_EQ(salary.valid.subjects, (std::vector<std::string>{"Maths"}));
  EXPECT_EQ(salary.valid.joined_on, "2024-06-01");
  const std::string kinds[] = {"monthly",  "monthly",  "monthly",   "per_hour",
                               "per_hour", "per_hour", "per_class", "per_class"};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(std::get<import::TeacherItem>(checked->items[i]).input.pay_type, kinds[i]);
}

// The expectations show that "S", "student", "T" and "Staff" are accepted and "Parent" is not. A 0
// for a teacher with no advance gives a note and no item. An existing student balance is replaced
// with a note, while an existing teacher advance is a problem. "RAVI  KUMAR" finds "ravi kumar",
// but "Twin Space" does not find the stored "Twin  Space".
TEST_F(ImportCheck, BalanceRows) {
  const std::int64_t asha = add_student("Asha Menon", "9847012345");
  const std::int64_t ravi = add_student("ravi kumar", "9847012346");
  add_student("Twin  Space", "9847012347");
  run("INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (2, 'Divya Krishnan', '9847020000', "
      "'per_class', 400), (3, 'Lal Varghese', '9847030000', 'monthly', 9000)");
  run("INSERT INTO salary_advances (teacher_id, amount, given_on, note) VALUES (3, 12500, '2026-06-01', "
      "'Opening balance')");
  run("INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, note) VALUES (" +
      std::to_string(asha) + ", 1, 1500, '2026-06-01', 'carried')");
  const auto rows = with_headings(kBalanceHeadings, {
                                                        {"S", "Asha Menon", "98470 12345", "Rs. 2,000"},
                                                        {"student", "RAVI  KUMAR", "9847012346", "0"},
                                                        {"Teacher", "divya krishnan", "+91 98470 20000", "0"},
                                                        {"T", "Meera Nair", "9847011111", "5000"},
                                                        {"Staff", "Lal Varghese", "9847030000", "100"},
                                                        {"Parent", "Asha Menon", "9847012345", "1"},
                                                        {"Student", "", "12345", ""},
                                                        {"Student", "Nobody", "9847012349", "five"},
                                                        {"Student", "Twin Space", "9847012347", "10"},
                                                        {"Student", "Nobody", "9847012349", "10"},
                                                        {"Teacher", "Nobody", "9847012349", "10"},
                                                    });
  EXPECT_EQ(problems_of(ImportKind::Balances, rows, kCutoff),
            (std::vector<std::string>{
                "note: Replaces the earlier opening balance of ₹1,500.",
                "",
                "note: No advance: nothing to add.",
                "",
                "amount: Already has an opening advance of ₹12,500. Delete it on the Salary screen first.",
                "who: Write Student or Teacher.",
                "amount: Enter the amount pending (0 if nothing). | name: Enter the name. | phone: Enter a "
                "10-digit "
                "mobile number.",
                "amount: Write the amount in rupees, e.g. 1500.",
                "name: No student in Quorva with this name and parent's phone. Import or add students first.",
                "name: No student in Quorva with this name and parent's phone. Import or add students first.",
                "name: No teacher in Quorva with this name and phone. Import or add teachers first.",
            }));
  // Only three rows become items: the two students (amounts 2000 and 0) and the "T" row resolved
  // to teacher 1 with 5000.
  auto checked = check_csv(ImportKind::Balances, rows, kCutoff);
  ASSERT_EQ(checked->items.size(), 3u);
  EXPECT_EQ(std::get<import::OpeningBalance>(checked->items[0]).student_id, asha);
  EXPECT_EQ(std::get<import::OpeningBalance>(checked->items[0]).amount, 2000);
  EXPECT_EQ(std::get<import::OpeningBalance>(checked->items[1]).student_id, ravi);
  EXPECT_EQ(std::get<import::OpeningBalance>(checked->items[1]).amount, 0);
  EXPECT_EQ(std::get<import::OpeningAdvance>(checked->items[2]).teacher_id, 1);
  EXPECT_EQ(std::get<import::OpeningAdvance>(checked->items[2]).amount, 5000);
}

// A repeat is judged on who, name and phone after case, spacing and +91 are set aside. Each repeat
// cites the line of the row just before it, and only the two first occurrences become items.
TEST_F(ImportCheck, TheSamePersonTwiceHoweverWhoIsWritten) {
  add_student("Asha Menon", "9847012345");
  const auto rows = with_headings(kBalanceHeadings, {
                                                        {"T", "Meera Nair", "9847011111", "5000"},
                                                        {"Teacher", "meera  nair", "98470 11111", "5000"},
                                                        {"S", "Asha Menon", "9847012345", "100"},
                                                        {"Student", "Asha Menon", "9847012345", "200"},
                                                        {"student", "ASHA MENON", "+919847012345", "300"},
                                                    });
  auto checked = check_csv(ImportKind::Balances, rows, kCutoff);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(problems(*checked),
            (std::vector<std::string>{"", "name: Same person as row 2.", "", "name: Same person as row 4.",
                                      "name: Same person as row 5."}));
  EXPECT_EQ(checked->items.size(), 2u);
}

// Expected behaviour: "ÉVA" does not find the stored "éva", while ASCII case is ignored for
// "MEMBER 1". An inactive student is never found.
TEST_F(ImportCheck, LookUps) {
  add_student("éva", "9847012345");
  add_student("Gone", "9847012346", {1}, false);
  run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on, left_on) "
      "SELECT 2, id, 3000, '2026-06-01', '2026-07-01' FROM students WHERE name = 'Member 0'");
  EXPECT_EQ(*import::find_student_for_balance(*db_, "ÉVA", "9847012345"), std::nullopt);
  EXPECT_TRUE(import::find_student_for_balance(*db_, "éva", "9847012345")->has_value());
  EXPECT_TRUE(import::find_student_for_balance(*db_, "MEMBER 1", "9000000001")->has_value());
  EXPECT_EQ(*import::find_student_for_balance(*db_, "Gone", "9847012346"), std::nullopt);
  // Only the two active batches of year 1 are returned. Membership counts leave out the inactive
  // student in B-10-MAT and the member whose left_on is set in B-10-PHY.
  const auto batches = *import::open_batches_by_code(*db_, 1);
  EXPECT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches.at("B-10-MAT").members, 28);  // the inactive student is no member
  EXPECT_EQ(batches.at("B-10-MAT").capacity, 30);
  EXPECT_EQ(batches.at("B-10-PHY").members, 0);  // nor one who left
  EXPECT_EQ(batches.at("B-10-PHY").capacity, std::nullopt);
}

// A failed error becomes one "row" problem. For a repeated key in an invalid error, the later
// message is kept. merge_problems keeps a row's own message for a key it already has and adds keys
// it lacks.
TEST(RowErrors, ValidatorErrorsBecomeRowProblems) {
  EXPECT_EQ(import::row_errors(AppError::failed("database error: disk I/O error")),
            (import::RowProblems{{"row", "database error: disk I/O error"}}));
  EXPECT_EQ(import::row_errors(AppError::invalid({{"name", "first"}, {"class", "c"}, {"name", "second"}})),
            (import::RowProblems{{"class", "c"}, {"name", "second"}}));
  import::RowProblems row{{ "name", "the import's own" }};
  import::merge_problems(row, {{"name", "the validator's"}, { "phone", "p" }});
  EXPECT_EQ(row, (import::RowProblems{{"name", "the import's own"}, {"phone", "p"}}));
}

}  // namespace
}  // namespace quorva::test
