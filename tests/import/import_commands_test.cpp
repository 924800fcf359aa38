/*
 * Exercises the import commands end to end through the command fixture. Each test builds an
 * upload's JSON arguments from CSV bytes, a corpus workbook or a hand-assembled .xlsx package. It
 * then calls import_preview or import_run and checks the reply envelope and the database rows
 * afterwards. A preview reports each row's cells and errors and writes nothing; a run checks the
 * file again and either writes every row with its audit entries or writes none. SetUp signs in the
 * owner and seeds the teacher and batch that the students' batch cells and the balances' teacher
 * rows refer to.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "calendar/years.hpp"
#include "import/import.hpp"
#include "import/import_support.hpp"
#include "import/workbook_formats.hpp"
#include "support/command_fixture.hpp"

namespace quorva::test {
namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// Fixed clock for the fixture; the cut-off checks below are judged against the day it falls on.
constexpr std::time_t kNoonInKochi = 1784089800;  // 2026-07-15 10:00 in Kochi

// Headings of a plain students CSV; students_csv fills exactly these six columns on each row.
const std::vector<std::string> kPlainStudentHeadings = {"Student name", "Class",        "Admission date",
                                                        "Parent name",  "Parent phone", "Batch nos."};
// Headings of a balances CSV: kind of person, name, phone and amount, in that order.
const std::vector<std::string> kPlainBalanceHeadings = {"Who", "Name", "Phone", "Amount"};
// A students sheet's cell styles: 0 plain, 1 Excel's built-in date format.
constexpr std::string_view kDateStyle =
    "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";

// An .xlsx cell of inline text at the reference ("B2").
std::string text_cell(std::string_view ref, std::string_view text) {
  // The text goes in unescaped, so callers pass only texts without XML special characters.
  return fmt::format("<c r=\"{}\" t=\"inlineStr\"><is><t>{}</t></is></c>", ref, text);
}

// Row 1 of an .xlsx sheet: the headings as inline texts from column A.
std::string heading_row(const std::vector<std::string_view>& headings) {
  std::string row = "<row r=\"1\">";
  // Column letters come from 'A' + i, which gives real column names only for up to 26 headings.
  for (std::size_t i = 0; i < headings.size(); ++i)
    row += text_cell(std::string(1, static_cast<char>('A' + i)) + "1", headings[i]);
  return row + "</row>";
}

// The owner signed in on 15 July 2026, with the year 2026-27, the teacher Meera Nair and the batch B-10-MAT.
class ImportCommands : public CommandFixture {
 protected:
  ImportCommands() : CommandFixture(kNoonInKochi) {}
  // Order matters: the year must exist before the batch insert, because that insert reads the
  // instalment plans of academic year 1 and takes the lowest plan id.
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    {
      // The braces end the lock's scope before db() is used for the inserts below.
      auto db = state_->db.lock();
      ASSERT_TRUE(current_year(**db, today_date()));
    }
    // Teacher id 1 is the teacher that balances rows name by name and phone, and B-10-MAT is the
    // batch that students_csv gives every even row.
    ASSERT_TRUE(db().exec(
        "INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (1, 'Meera Nair', '9847011111', "
        "'monthly', 20000);"
        "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
        "yearly_fee, plan_id) SELECT 1, 'B-10-MAT', '10', 'Maths', 1, '2026-06-01', '2027-03-31', 3000, "
        "min(id) FROM instalment_plans WHERE academic_year_id = 1;"));
  }

  // Builds the one JSON text that both import_preview and import_run take, so a test can send
  // identical bytes to each; the file travels as a data URL.
  std::string upload_args(std::string_view kind, std::string_view file_name, const Bytes& bytes,
                          std::optional<std::string> cutoff = std::nullopt) {
    Json args{{"kind", kind}, {"fileName", file_name}, {"data", data_url(bytes)}};
    // The cutoff key is always present, and it is null when no cut-off is given rather than left
    // out.
    args["cutoff"] = cutoff ? Json(*cutoff) : Json(nullptr);
    return args.dump();
  }
  Json envelope(std::string_view name, const std::string& args) { return Json::parse(call(name, args)); }
  // Returns the error's message when the reply has one, or the whole error object if it lacks a
  // message. Any other reply, such as an ok or a refused, comes back whole, so an unexpected
  // success shows in the failed expectation.
  std::string failure(std::string_view name, const std::string& args) {
    const Json answer = envelope(name, args);
    if (answer.contains("err")) return answer["err"].value("message", answer["err"].dump());
    return answer.dump();
  }
  // A missing value reads as the word NULL, so SQL nulls can be compared as text.
  std::string text(const std::string& sql) { return db().one_text(sql)->value_or("NULL"); }

  // Makes count student rows with distinct phones: row i gets 98470 followed by 10000 + i, so row
  // 1 has 9847010001. Even rows join B-10-MAT and odd rows leave the batch cell empty; with 25
  // rows that gives 13 batch memberships, rows 0, 2 and so on up to 24.
  static Bytes students_csv(int count) {
    Rows rows = {kPlainStudentHeadings};
    for (int i = 0; i < count; ++i)
      rows.push_back({"Student " + std::to_string(i), "10", "05/06/2026", "Ravi",
                      "98470" + std::to_string(10000 + i), i % 2 == 0 ? "B-10-MAT" : ""});
    return bytes_of(csv_of(rows));
  }
};

// The preview must find no bad rows and write nothing. The run then writes 25 students, 13 batch
// links and one staff student.create entry each, plus a single import entry that holds the file
// name, the row count and a null cutoff.
TEST_F(ImportCommands, AStudentsFileIsWrittenWholeWithItsAuditRows) {
  const std::string args = upload_args("students", "Class 10 list.csv", students_csv(25));
  const Json preview = envelope("import_preview", args);
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  EXPECT_EQ(preview["ok"]["bad"], 0);
  EXPECT_EQ(count("SELECT count(*) FROM students"), 0);  // a preview writes nothing

  EXPECT_EQ(call("import_run", args), R"({"ok":{"count":25}})");
  EXPECT_EQ(count("SELECT count(*) FROM students"), 25);
  EXPECT_EQ(count("SELECT count(*) FROM batch_students"), 13);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'student.create' AND actor_kind = 'staff'"),
            25);
  EXPECT_EQ(
      text("SELECT actor_kind || ' ' || actor_id || ' ' || detail FROM audit_log WHERE action = 'import'"),
      R"(staff 1 {"cutoff":null,"file":"Class 10 list.csv","rows":25,"what":"students"})");
  // The import entry is the newest audit row, written after all the per-student entries.
  EXPECT_EQ(text("SELECT action FROM audit_log ORDER BY id DESC LIMIT 1"), "import");
}

TEST_F(ImportCommands, OpeningBalancesReplaceAndTeachersOfNothingAddNoAdvance) {
  // Adds a second teacher paid per class and a student who already has an opening balance for year
  // 1, so the import must replace that balance rather than add a second one.
  ASSERT_TRUE(db().exec(
      "INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES (2, 'Divya Krishnan', '9847020000', "
      "'per_class', 400);"
      "INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date) VALUES "
      "(7, 'Asha Menon', '10', 'Ravi', '9847012345', '2026-06-01');"
      "INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, note) VALUES "
      "(7, 1, 1500, '2026-06-01', 'carried forward');"));
  // A student owing 700 and two teachers owing 0; the third row's kind is just T, and it still
  // matches a teacher.
  const Bytes file = bytes_of(csv_of({kPlainBalanceHeadings,
                                      {"Student", "Asha Menon", "9847012345", "700"},
                                      {"Teacher", "Meera Nair", "9847011111", "0"},
                                      {"T", "Divya Krishnan", "9847020000", "0"}}));
  const std::string args = upload_args("balances", "balances.csv", file, "2026-07-01");
  const Json preview = envelope("import_preview", args);
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  EXPECT_EQ(preview["ok"]["rows"][0]["note"], "Replaces the earlier opening balance of ₹1,500.");
  EXPECT_EQ(preview["ok"]["rows"][1]["note"], "No advance: nothing to add.");

  // The count is 1: only the student's balance is written, and the teachers' zero amounts create
  // no advance.
  EXPECT_EQ(call("import_run", args), R"({"ok":{"count":1}})");
  // The replaced balance takes the new amount, the cut-off as both as_of and covers_to, and a
  // fixed note in place of the old one.
  EXPECT_EQ(text("SELECT amount || ' ' || as_of || ' ' || covers_to || ' ' || note FROM opening_balances"),
            "700 2026-07-01 2026-07-01 Opening balance");
  EXPECT_EQ(count("SELECT count(*) FROM salary_advances"), 0);
  // The cut-off is also kept as a setting.
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'import.cutoff'"), "2026-07-01");
  EXPECT_EQ(text("SELECT detail FROM audit_log WHERE action = 'import'"),
            R"({"cutoff":"2026-07-01","file":"balances.csv","rows":1,"what":"opening balances"})");
}

TEST_F(ImportCommands, AnOpeningAdvanceIsWrittenOnce) {
  // The amount carries a thousands separator and is stored as 5000.
  const Bytes file =
      bytes_of(csv_of({kPlainBalanceHeadings, {"Teacher", "Meera Nair", "9847011111", "5,000"}}));
  EXPECT_EQ(call("import_run", upload_args("balances", "a.csv", file, "2026-07-01")),
            R"({"ok":{"count":1}})");
  EXPECT_EQ(text("SELECT teacher_id || ' ' || amount || ' ' || given_on || ' ' || note FROM salary_advances"),
            "1 5000 2026-07-01 Opening balance");
  // The same file sent a second time is refused, because its one row now counts as a problem, so
  // the advance is written only once.
  EXPECT_EQ(failure("import_run", upload_args("balances", "a.csv", file, "2026-07-01")),
            "1 row still has problems. Fix them in the file and upload it again.");
}

TEST_F(ImportCommands, TwoWordsForOneTeacherDockNoSalaryTwice) {
  const Bytes file = bytes_of(csv_of({kPlainBalanceHeadings,
                                      {"T", "Meera Nair", "9847011111", "5000"},
                                      {"Teacher", "Meera Nair", "9847011111", "5000"}}));
  const std::string args = upload_args("balances", "a.csv", file, "2026-07-01");
  const Json preview = envelope("import_preview", args);
  // The error sits on the second data row and points to row 2, which is the file row of the first
  // data row under the heading.
  EXPECT_EQ(preview["ok"]["rows"][1]["errors"], (Json{{"name", "Same person as row 2."}}));
  EXPECT_EQ(failure("import_run", args),
            "1 row still has problems. Fix them in the file and upload it again.");
  // A refused run writes neither the advance nor the import audit entry.
  EXPECT_EQ(count("SELECT count(*) FROM salary_advances"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'import'"), 0);
}

TEST_F(ImportCommands, AWriteTheDatabaseRefusesLeavesNothing) {
  // The trigger aborts the fourth of five inserts, after three students of the same run have
  // already gone in.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON students WHEN NEW.name = 'Student 3' "
                "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
  const std::int64_t audit_rows = count("SELECT count(*) FROM audit_log");
  EXPECT_EQ(failure("import_run", upload_args("students", "s.csv", students_csv(5))),
            "database error: refused by the test");
  // All three tables end as they began, so the run's earlier inserts and audit rows are undone as
  // well.
  EXPECT_EQ(count("SELECT count(*) FROM students"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM batch_students"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), audit_rows);
}

TEST_F(ImportCommands, TheRunChecksTheFileAgain) {
  const std::string args = upload_args("students", "s.csv", students_csv(3));
  EXPECT_EQ(envelope("import_preview", args)["ok"]["bad"], 0);
  // This student has the same name and phone that students_csv gives row 1 (9847010001), so an
  // upload whose preview was clean now has one problem row.
  ASSERT_TRUE(
      db().exec("INSERT INTO students (name, class, parent_name, parent_phone, admission_date) VALUES "
                "('Student 1', '10', 'Ravi', '9847010001', '2026-06-01')"));
  EXPECT_EQ(failure("import_run", args),
            "1 row still has problems. Fix them in the file and upload it again.");
  EXPECT_EQ(count("SELECT count(*) FROM students"), 1);
  // Rows with only a name lack the other required cells, and with two bad rows the message
  // switches to the plural.
  const std::string many =
      upload_args("students", "s.csv", bytes_of(csv_of({kPlainStudentHeadings, {"A"}, {"B"}})));
  EXPECT_EQ(failure("import_run", many),
            "2 rows still have problems. Fix them in the file and upload it again.");
}

// The workbooks that lost or changed values on the way in: a sheet named from the package root, empty
// shared strings, formulas' values and an empty text in .xls files, a workbook's own date format with
// an id below 164. Each stores the sheet's students as they stand in the file.
TEST_F(ImportCommands, EveryWriterStoresTheSameStudents) {
  // Adds a second batch so that a file row can list two batch codes.
  ASSERT_TRUE(db().exec(
      "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) SELECT 1, 'B-10-PHY', '10', 'Physics', 1, '2026-06-01', '2027-03-31', 3000, "
      "min(id) FROM instalment_plans WHERE academic_year_id = 1;"));
  // Each student as name, class, admission date, parent name, parent phone, mobile, address, blood
  // group, discount, message language and batch codes, joined by |. Absent values appear as null
  // because they are dumped as JSON.
  const std::vector<std::string> kStored = {
      "Anjali Menon|10|2026-06-05|Suresh Menon|9876543210|null|Kaloor, Ernakulam|B+|500|ml|B-10-MAT B-10-PHY",
      "അനഘ രാജ്|9|2026-06-05|രാജൻ പി|9847012345|9447022222|null|O+|1000|ml|B-10-PHY",
      "प्रिया शर्मा|Plus One|2026-06-05|राजेश शर्मा|9447011111|null|true|AB-|500|en|B-10-PHY",
      "Rahul Nair|8|2026-06-10|Gopika Nair|9447033333|null|false|null|0|hi|B-10-MAT",
      "Fathima K|12|2026-06-10|Abdul Khader|9447044444|null|Near the mosque, Aluva|null|0|en|",
      "Meera Das|Plus Two|2026-06-12|Das K|9447055555|9447066666|Line one\nLine two|A-|1000|null|B-10-PHY",
  };
  for (const char* file : {"handmade-absolute-targets.xlsx", "handmade-empty-shared-strings.xlsx",
                           "libreoffice.xls", "gnumeric.xls", "gnumeric.xlsx"}) {
    SCOPED_TRACE(file);
    // Each file starts from empty tables, so the six reads below see only its own rows; ids keep
    // growing across files, which the ORDER BY with OFFSET absorbs.
    ASSERT_TRUE(db().exec("DELETE FROM batch_students; DELETE FROM students;"));
    EXPECT_EQ(
        call("import_run", upload_args("students", file, import_fixture(std::string("corpus/") + file))),
        R"({"ok":{"count":6}})");
    std::vector<std::string> stored;
    for (int row = 0; row < 6; ++row) {
      const std::int64_t id =
          count("SELECT id FROM students ORDER BY id LIMIT 1 OFFSET " + std::to_string(row));
      const Json s = envelope("student_get", Json{{"id", id}}.dump())["ok"];
      std::string batches;
      for (const Json& batch : s["batches"])
        batches += (batches.empty() ? "" : " ") + batch["code"].get<std::string>();
      // Strings come out bare, and everything else (null, true, false and numbers) comes out as
      // its JSON text.
      auto text = [](const Json& value) {
        return value.is_string() ? value.get<std::string>() : value.dump();
      };
      stored.push_back(text(s["name"]) + "|" + text(s["class"]) + "|" + text(s["admissionDate"]) + "|" +
                       text(s["parentName"]) + "|" + text(s["parentPhone"]) + "|" + text(s["mobile"]) + "|" +
                       text(s["address"]) + "|" + text(s["bloodGroup"]) + "|" + text(s["discount"]) + "|" +
                       text(s["msgLang"]) + "|" + batches);
    }
    // Every workbook must give exactly the same six students, in file order.
    EXPECT_EQ(stored, kStored);
  }
}

// A cell the reader can't read refuses its row under its column, and the file imports nothing: among
// them a mobile number in a date format, which is no date of the years up to 9999.
TEST_F(ImportCommands, AnUnreadableCellIsNeverTakenAsEmpty) {
  // B2 has an unknown cell type and F2 a formula with an empty cached value. G2 holds a large
  // number in the date style that lies past any date up to year 9999, while E2, a plain number,
  // reads as a phone.
  const std::string sheet =
      heading_row({"Student name", "Class", "Admission date", "Parent name", "Parent phone", "Discount",
                   "Student mobile"}) +
      "<row r=\"2\">" + text_cell("A2", "Asha") + "<c r=\"B2\" t=\"x\"><v>10</v></c>" +
      text_cell("C2", "05/06/2026") + text_cell("D2", "Ravi") +
      "<c r=\"E2\"><v>9847012345</v></c><c r=\"F2\"><f>250*2</f><v></v></c><c r=\"G2\" s=\"1\">"
      "<v>9847012346</v></c></row>";
  const std::string args = upload_args("students", "s.xlsx", zip_of(xlsx_parts(sheet, "", "", kDateStyle)));
  const Json preview = envelope("import_preview", args);
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  EXPECT_EQ(preview["ok"]["bad"], 1);
  // The unreadable class shows as an empty cell in the preview but is still reported as an error
  // rather than accepted as blank.
  EXPECT_EQ(preview["ok"]["rows"][0]["cells"][1], "");
  EXPECT_EQ(preview["ok"]["rows"][0]["errors"],
            Json::parse(R"({"class":"Couldn't read this cell.","discount":"Couldn't read this cell.",)"
                        R"("mobile":"Couldn't read this cell."})"));
  EXPECT_EQ(failure("import_run", args),
            "1 row still has problems. Fix them in the file and upload it again.");
  EXPECT_EQ(count("SELECT count(*) FROM students"), 0);
}

// A date where an amount or a class belongs: the amount of a CSV as LibreOffice and Gnumeric save a
// sheet whose 1500 was typed into a date cell, dates written month first or year first (spaces around
// too), a month-first date typed into a workbook's text cell, and the 10 of a class cell formatted as
// a date. The preview shows each cell's problem, and the run stores nothing.
TEST_F(ImportCommands, ADateWhereAnAmountOrAClassBelongsIsShownAndNeverStored) {
  // A known student, so that each balances row matches someone and only the amount can be at
  // fault.
  ASSERT_TRUE(
      db().exec("INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date) VALUES "
                "(7, 'Bal Kid', '10', 'Ravi', '9847300003', '2026-06-01');"));
  const std::string kDate(import::kDateInAmountCell);
  // Five amounts that each read as a date: with slashes and a two-digit first part, year first
  // with slashes or with spaces, and a quoted one padded with spaces.
  for (const char* line : {"Student,Bal Kid,9847300003,02/08/1904", "Student,Bal Kid,9847300003,1904/02/08",
                           "Student,Bal Kid,9847300003,06/15/2026", "Student,Bal Kid,9847300003,2026 06 05",
                           "Student,Bal Kid,9847300003,\"  6/15/26  \""}) {
    SCOPED_TRACE(line);
    const std::string args = upload_args(
        "balances", "balances.csv",
        bytes_of(std::string("Student or teacher,Name,Phone,Amount pending\n") + line), "2026-07-01");
    const Json preview = envelope("import_preview", args);
    ASSERT_TRUE(preview.contains("ok")) << preview.dump();
    EXPECT_EQ(preview["ok"]["rows"][0]["errors"], (Json{{"amount", kDate}}));
    EXPECT_EQ(failure("import_run", args),
              "1 row still has problems. Fix them in the file and upload it again.");
    EXPECT_EQ(count("SELECT count(*) FROM opening_balances"), 0);
  }

  // B2 holds 10 in the date style, and F2 holds the text 6/15/26 in the discount column.
  const std::string sheet =
      heading_row({"Student name", "Class", "Admission date", "Parent name", "Parent phone", "Discount"}) +
      "<row r=\"2\">" + text_cell("A2", "Asha") + "<c r=\"B2\" s=\"1\"><v>10</v></c>" +
      text_cell("C2", "05/06/2026") + text_cell("D2", "Ravi") + "<c r=\"E2\"><v>9847012345</v></c>" +
      text_cell("F2", "6/15/26") + "</row>";
  const std::string args = upload_args("students", "s.xlsx", zip_of(xlsx_parts(sheet, "", "", kDateStyle)));
  const Json preview = envelope("import_preview", args);
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  // The preview shows the class cell as the date that serial 10 reads as, which is why the class
  // is refused.
  EXPECT_EQ(preview["ok"]["rows"][0]["cells"][1], "1900-01-10");
  EXPECT_EQ(preview["ok"]["rows"][0]["errors"],
            (Json{{"class", import::kDateInClassCell}, {"discount", kDate}}));
  EXPECT_EQ(failure("import_run", args),
            "1 row still has problems. Fix them in the file and upload it again.");
  EXPECT_EQ(count("SELECT count(*) FROM students WHERE name = 'Asha'"), 0);
}

// A workbook reader stopped at its limit took too long, whatever the kind of file; one that waits is
// ended as soon as the program begins to close.
TEST_F(ImportCommands, AReaderStoppedEarlySaysWhy) {
  // The reader is replaced by a test child program, and the upload's bytes choose what that child
  // does.
  platform_->program_instead = "quorva-test-child";  // its input, the upload, says what it does
  // Here the child hits the reader's limit, and that is reported as the file taking too long
  // whatever its kind.
  EXPECT_EQ(failure("import_preview", upload_args("students", "s.xlsx", bytes_of("out of cpu"))),
            "Couldn't read the file: it took too long. Save a copy with only the rows to import and try "
            "again.");
  // Once closing has begun, a reader that would hang is ended, and the reply says the file wasn't
  // read.
  app_.begin_closing();
  EXPECT_EQ(failure("import_preview", upload_args("students", "s.xlsx", bytes_of("hang"))),
            "Quorva is closing, so the file wasn't read.");
}

TEST_F(ImportCommands, OnlyTheOwnerImports) {
  const std::string args = upload_args("students", "s.csv", students_csv(1));
  const std::string template_args = R"({"kind":"teachers"})";
  // Adds a staff member with a PIN; the owner then signs out, leaving no session for the calls
  // below.
  add_office_staff("Ravi", "4826");
  ASSERT_EQ(call("office_sign_out").substr(0, 5), R"({"ok")");
  for (const char* name : {"import_preview", "import_run"})
    EXPECT_EQ(failure(name, args), "You have been signed out. Please sign in again.") << name;
  EXPECT_EQ(failure("import_template", template_args), "You have been signed out. Please sign in again.");
  // Staff id 2 comes after the owner's id 1, so this call signs in the new staff member.
  ASSERT_EQ(call("office_sign_in", R"({"staffId":2,"pin":"4826"})").substr(0, 5), R"({"ok")");
  for (const char* name : {"import_preview", "import_run"})
    EXPECT_EQ(failure(name, args), "Only the owner can import data.") << name;
  EXPECT_EQ(failure("import_template", template_args), "Only the owner can import data.");
  EXPECT_EQ(count("SELECT count(*) FROM students"), 0);
  // No refused call opened a template.
  EXPECT_TRUE(platform_->opened.empty());
}

TEST_F(ImportCommands, ArgumentsAndTheirRefusalsInOrder) {
  const Bytes file = students_csv(1);
  // A cut-off one day after the fixture's clock is refused with a problem list keyed by field.
  EXPECT_EQ(envelope("import_preview", upload_args("students", "s.csv", file, "2026-07-16"))["err"],
            (Json{{"kind", "invalid"},
                  {"problems",
                   Json::array({Json::array({"cutoff", "The cut-off date can't be in the future."})})}}));
  // Both the cutoff and the base64 data are bad, and the cutoff problem is the one reported, so it
  // is checked first.
  Json bad_data{
      {"kind", "students"}, {"fileName", "s.csv"}, {"data", "data:text/csv;base64,@@@"}, {"cutoff", "x"}};
  EXPECT_EQ(envelope("import_preview", bad_data.dump())["err"]["problems"][0][1], "Enter the cut-off date.");
  bad_data["cutoff"] = nullptr;
  // Once the cutoff is null and so valid, the undecodable data is what gets reported.
  EXPECT_EQ(failure("import_preview", bad_data.dump()), "Couldn't read that file.");
  bad_data["fileName"] = "s.txt";
  // An unsupported extension gives the same message as undecodable data.
  EXPECT_EQ(failure("import_preview", bad_data.dump()), "Couldn't read that file.");
  // An unknown kind fails the argument decoding itself, which gives a refused envelope rather than
  // an err.
  EXPECT_EQ(
      call("import_preview", upload_args("pupils", "s.csv", file)),
      R"({"refused":"invalid args `kind` for command `import_preview`: unknown variant \"pupils\", expected )"
      R"(one of `students`, `teachers`, `balances`"})");
  EXPECT_EQ(
      call("import_template", R"({"kind":7})"),
      R"({"refused":"invalid args `kind` for command `import_template`: invalid type: integer `7`, expected )"
      R"(enum Kind"})");
}

// The texts of a template sheet's cells by reference, from its XML and the shared strings.
std::map<std::string, std::string> sheet_texts(const import::ZipParts& parts, const std::string& sheet) {
  // Collects only shared strings of the plain <si><t>..</t></si> form, in order, so their
  // positions match the indexes that cells carry.
  std::vector<std::string> shared;
  const std::string strings = parts.read("xl/sharedStrings.xml").value_or("");
  const std::regex si("<si><t[^>]*>([^<]*)</t></si>");
  for (auto it = std::sregex_iterator(strings.begin(), strings.end(), si); it != std::sregex_iterator(); ++it)
    shared.push_back((*it)[1]);
  std::map<std::string, std::string> cells;
  const std::string xml = parts.read(sheet).value_or("");
  // Keeps only cells of shared-string type; at() throws if a cell's index is beyond the strings
  // collected.
  const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v></c>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it)
    cells[(*it)[1]] = shared.at(std::stoul((*it)[2]));
  return cells;
}

TEST_F(ImportCommands, TemplatesPerKind) {
  // One case per kind: the file name, the first sheet's headings, the column widths in characters,
  // and help-sheet cells by reference. An empty note means that cell must not exist.
  const struct {
    const char* kind;
    const char* file;
    std::vector<std::string> headings;
    std::vector<int> widths;
    std::map<std::string, std::string> notes;
  } kCases[] = {
      {"students",
       "Quorva students template.xlsx",
       {"Student name *", "Class *", "Admission date *", "Parent or guardian name *", "Parent phone *",
        "Student mobile", "Address", "Blood group", "Batch nos.", "Discount", "Message language"},
       {18, 16, 20, 29, 18, 20, 16, 17, 16, 16, 22},
       {{"A14",
         "Fill one row per person on the first sheet, starting from row 2. Columns marked * are required."}}},
      {"teachers",
       "Quorva teachers template.xlsx",
       {"Teacher name *", "Phone *", "Subjects *", "Pay type *", "Pay rate *", "Email", "Address",
        "Emergency contact", "Joining date"},
       {18, 16, 16, 16, 16, 16, 16, 23, 18},
       {{"A12",
         "Fill one row per person on the first sheet, starting from row 2. Columns marked * are required."},
        {"A7", "Email"},
        {"C7", ""},
        {"D7", ""}}},
      {"balances",
       "Quorva opening balances template.xlsx",
       {"Student or teacher *", "Name *", "Phone *", "Amount pending *"},
       {24, 16, 16, 20},
       {{"A7",
         "Fill one row per person on the first sheet, starting from row 2. Columns marked * are required."},
        {"A8",
         "Import students and teachers first. You choose the cut-off date when you upload this file."}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    const Json saved = envelope("import_template", Json{{"kind", c.kind}}.dump());
    const std::filesystem::path path = dir_.path() / "Downloads" / c.file;
    // The template is saved in the Downloads folder under a fixed name, and that path is both
    // returned and opened.
    ASSERT_EQ(saved, (Json{{"ok", path.string()}}));
    EXPECT_EQ(platform_->opened.back(), path.string());
    const Bytes bytes = bytes_of(read_file(path));
    const import::ZipParts parts(bytes);

    const auto first = sheet_texts(parts, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(first.size(), c.headings.size());  // the headings and nothing else
    for (std::size_t i = 0; i < c.headings.size(); ++i)
      EXPECT_EQ(first.at(std::string(1, static_cast<char>('A' + i)) + "1"), c.headings[i]);
    const std::string sheet = parts.read("xl/worksheets/sheet1.xml").value_or("");
    EXPECT_NE(sheet.find(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
              std::string::npos);
    // Column i+1 must carry its width plus the fractional padding, with style 1; for example, the
    // students template's first column is 18.7109375.
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      // libxlsxwriter adds the padding Excel puts around a column of that many characters.
      const std::regex col("<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) +
                           "\" width=\"" + std::to_string(c.widths[i]) +
                           "\\.7109375\" style=\"1\" customWidth=\"1\"/>");
      EXPECT_TRUE(std::regex_search(sheet, col)) << "column " << i + 1;
    }
    // The styles must include this cell format and these two colours for every kind.
    const std::string styles = parts.read("xl/styles.xml").value_or("");
    EXPECT_NE(styles.find(
                  R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"),
              std::string::npos);
    EXPECT_NE(styles.find(R"(<color rgb="FF14133B"/>)"), std::string::npos);
    EXPECT_NE(styles.find(R"(<fgColor rgb="FFE8E8FD"/>)"), std::string::npos);

    // The second sheet is the help sheet: a header row with Column and Example, and Yes in B2 for
    // the first required column.
    const auto help = sheet_texts(parts, "xl/worksheets/sheet2.xml");
    EXPECT_EQ(help.at("A1"), "Column");
    EXPECT_EQ(help.at("D1"), "Example");
    EXPECT_EQ(help.at("B2"), "Yes");
    for (const auto& [cell, note] : c.notes) {
      if (note.empty()) {
        EXPECT_FALSE(help.contains(cell)) << cell;
      } else {
        EXPECT_EQ(help.at(cell), note);
      }
    }
    // Back as an upload, the template is refused for its lack of rows, not for its headings.
    EXPECT_EQ(failure("import_preview", upload_args(c.kind, c.file, bytes, "2026-07-01")),
              "The file has headings but no rows to import.");
  }
}

TEST_F(ImportCommands, TemplateFailures) {
  // A second download replaces the first.
  const std::filesystem::path path = dir_.path() / "Downloads" / "Quorva teachers template.xlsx";
  // A stale file sits at the template's path, and a new download must overwrite it.
  write_file(path, "old");
  EXPECT_EQ(call("import_template", R"({"kind":"teachers"})"), (Json{{"ok", path.string()}}.dump()));
  EXPECT_NE(read_file(path), "old");
  platform_->shell_open_result = false;  // a file that does not open is saved all the same
  EXPECT_EQ(call("import_template", R"({"kind":"teachers"})"), (Json{{"ok", path.string()}}.dump()));

  // A folder in the file's place stands for a file Excel holds open.
  const std::filesystem::path blocked = dir_.path() / "Downloads" / "Quorva students template.xlsx";
  // A directory with content in it sits in the students template's path, so no file can replace
  // it.
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_EQ(failure("import_template", R"({"kind":"students"})"),
            "Couldn't save Quorva students template.xlsx. If it's open in Excel, close it and try again.");
  // Downloads still holds only the teachers template and the blocked folder, so the failed save
  // left no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "Downloads"), {}), 2);

  platform_->downloads_error = "no such folder";
  EXPECT_EQ(failure("import_template", R"({"kind":"balances"})"), "Couldn't find the Downloads folder.");
  // With both errors now set, the memory failure is the one reported.
  platform_->memory_file_error = "no memory";
  EXPECT_EQ(failure("import_template", R"({"kind":"balances"})"), "Couldn't make the template: no memory");
}

}  // namespace
}  // namespace quorva::test
