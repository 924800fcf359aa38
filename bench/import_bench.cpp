// The import's commands on full files of 3,000 rows, and the template workbook.
#include <sys/resource.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/upload.hpp"
#include "bench_centre.hpp"
#include "import/template_workbook.hpp"
#include "import/workbook_reader.hpp"
#include "import/xlsx_parts.hpp"

namespace quorva::bench {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Json = nlohmann::json;

constexpr int kFileRows = 3000;
constexpr int kTeacherRows = 60;
constexpr const char* kCutoff = "2026-11-01";

// A copy of the large centre of its own: a run writes thousands of rows, and undoing them untimed
// leaves the centre the other benchmarks read as it was made.
BenchCentre& import_centre() {
  large_centre();  // made (and kept) first, so that this one is a copy of it
  static BenchCentre centre;
  return centre;
}

std::string csv_of(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c)
      out += (c > 0 ? "," : "") + row[c];
    out += "\r\n";
  }
  return out;
}

// The rows as an .xlsx, with a stray cell at XFD1048576 when asked.
std::vector<std::uint8_t> xlsx_of(const Rows& rows, bool stray_cell = false) {
  char folder[] = "/tmp/quorva-import-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  const std::filesystem::path file = std::filesystem::path(folder) / "rows.xlsx";
  lxw_workbook* workbook = workbook_new(file.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(),
                             nullptr);
  if (stray_cell) worksheet_write_string(sheet, 1048575, 16383, "stray", nullptr);
  workbook_close(workbook);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(folder);
  return bytes;
}

std::string upload_args(std::string_view kind, std::string_view file_name,
                        std::span<const std::uint8_t> bytes, const char* cutoff = nullptr) {
  Json args{{"kind", kind}, {"fileName", file_name}};
  args["data"] = "data:application/octet-stream;base64," + encode_base64(bytes);
  args["cutoff"] = cutoff ? Json(cutoff) : Json(nullptr);
  return args.dump();
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// New students, each in two batches of the current year that have no room limit and teach their class.
Rows new_students() {
  const CentreShape& shape = import_centre().shape();
  std::map<std::string, std::vector<std::string>> open_codes;  // class → codes
  for (const BatchShape& batch : shape.batches)
    if (!batch.capacity) open_codes[batch.class_name].push_back(batch.code);
  std::vector<std::pair<std::string, std::string>> pairs;  // class, "code1, code2"
  for (const auto& [class_name, codes] : open_codes)
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
      pairs.emplace_back(class_name, codes[i] + "; " + codes[i + 1]);
  Rows rows = {{"Student name", "Class", "Admission date", "Parent name", "Parent phone", "Batch nos."}};
  for (int i = 0; i < kFileRows; ++i) {
    const auto& [class_name, codes] = pairs[static_cast<std::size_t>(i) % pairs.size()];
    rows.push_back({"Imported Pupil " + std::to_string(i), class_name, "02/11/2026",
                    "Parent " + std::to_string(i), std::to_string(7000000000LL + i), codes});
  }
  return rows;
}

// Balances for the students at the centre, one row per name and parent's phone.
Rows balances() {
  const BenchCentre& centre = import_centre();
  Rows rows = {{"Student or teacher", "Name", "Phone", "Amount pending"}};
  std::map<std::pair<std::string, std::string>, bool> seen;
  for (const StudentShape& student : centre.shape().students) {
    if (student.left_on || rows.size() > kFileRows) continue;
    if (!seen.emplace(std::pair{student.name, student.parent_phone}, true).second) continue;
    rows.push_back({"Student", student.name, student.parent_phone, std::to_string(100 * (rows.size() % 40))});
  }
  return rows;
}

Rows new_teachers() {
  Rows rows = {{"Teacher name", "Phone", "Subjects", "Pay type", "Pay rate", "Joining date"}};
  for (int i = 0; i < kTeacherRows; ++i)
    rows.push_back({"Imported Teacher " + std::to_string(i), std::to_string(6000000000LL + i),
                    "Maths / Physics", i % 2 ? "Monthly" : "Per class", i % 2 ? "18000" : "400",
                    "01/06/2026"});
  return rows;
}

// The files, made once.
struct Files {
  std::string students_csv = upload_args("students", "students.csv", bytes_of(csv_of(new_students())));
  std::string students_xlsx = upload_args("students", "students.xlsx", xlsx_of(new_students()));
  std::string balances_csv = upload_args("balances", "balances.csv", bytes_of(csv_of(balances())), kCutoff);
  std::string teachers_csv = upload_args("teachers", "teachers.csv", bytes_of(csv_of(new_teachers())));
};

const Files& files() {
  static const Files made;
  return made;
}

bool answered_ok(benchmark::State& state, const CommandAnswer& answer) {
  if (answer.kind == CommandAnswer::Kind::Ok && answer.json.find("\"bad\":0") != std::string::npos)
    return true;
  if (answer.kind == CommandAnswer::Kind::Ok && answer.json.starts_with("{\"count\"")) return true;
  state.SkipWithError(answer.json.substr(0, 300).c_str());
  return false;
}

void preview(benchmark::State& state, const std::string& args) {
  AppHandle& app = import_centre().app();
  for (auto _ : state) {
    CommandAnswer answer = answer_call({"import_preview", args, &app, nullptr});
    if (!answered_ok(state, answer)) break;
    benchmark::DoNotOptimize(answer.json.data());
  }
}

// Each pass imports the file and then, untimed, takes back everything it wrote.
void run(benchmark::State& state, const std::string& args, const char* undo) {
  AppHandle& app = import_centre().app();
  for (auto _ : state) {
    CommandAnswer answer = answer_call({"import_run", args, &app, nullptr});
    state.PauseTiming();
    bool undone = false;
    {
      auto db = app.state()->db.lock();
      undone = (**db).exec(undo).has_value();
    }
    state.ResumeTiming();
    if (!answered_ok(state, answer)) break;
    if (!undone) {
      state.SkipWithError("undoing the import failed");
      break;
    }
  }
}

constexpr const char* kUndoStudents =
    "BEGIN; DELETE FROM batch_students WHERE student_id IN (SELECT id FROM students WHERE name LIKE "
    "'Imported Pupil %'); DELETE FROM students WHERE name LIKE 'Imported Pupil %'; "
    "DELETE FROM audit_log WHERE action IN ('student.create', 'import') AND at >= '2026-11-16'; COMMIT;";
constexpr const char* kUndoTeachers =
    "BEGIN; DELETE FROM teacher_subjects WHERE teacher_id IN (SELECT id FROM teachers WHERE name LIKE "
    "'Imported Teacher %'); DELETE FROM teachers WHERE name LIKE 'Imported Teacher %'; COMMIT;";
// Replaced balances need no undoing: the next pass writes the same rows.
constexpr const char* kUndoNothing = "SELECT 1";

void BM_ImportPreviewStudentsCsv(benchmark::State& state) {
  preview(state, files().students_csv);
}
void BM_ImportPreviewStudentsXlsx(benchmark::State& state) {
  preview(state, files().students_xlsx);
}
void BM_ImportPreviewBalances(benchmark::State& state) {
  preview(state, files().balances_csv);
}
void BM_ImportRunStudentsCsv(benchmark::State& state) {
  run(state, files().students_csv, kUndoStudents);
}
void BM_ImportRunStudentsXlsx(benchmark::State& state) {
  run(state, files().students_xlsx, kUndoStudents);
}
void BM_ImportRunBalances(benchmark::State& state) {
  run(state, files().balances_csv, kUndoNothing);
}
void BM_ImportRunTeachers(benchmark::State& state) {
  run(state, files().teachers_csv, kUndoTeachers);
}

void BM_ImportTemplate(benchmark::State& state) {
  platform::Platform& platform = import_centre().app().platform();
  for (auto _ : state) {
    auto workbook = import::template_workbook(platform, import::Kind::Students);
    if (!workbook) {
      state.SkipWithError(workbook.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(workbook->data());
  }
}

// The processor time of the children that have ended.
double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The peak memory of the process and of the largest workbook reader's child so far. A started child
// counts the memory of the process that started it until its exec, so the reader's own peak shows only
// where it is above the bench's.
void count_peaks(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["reader_child_peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The preview of a file whose one stray cell sits at XFD1048576, with the peaks beside it.
void BM_ImportPreviewStrayCell(benchmark::State& state) {
  Rows rows = new_students();
  rows.resize(11);
  const std::vector<std::uint8_t> bytes = xlsx_of(rows, true);
  const std::string args = upload_args("students", "stray.xlsx", bytes);
  AppHandle& app = import_centre().app();
  for (auto _ : state) {
    CommandAnswer answer = answer_call({"import_preview", args, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.substr(0, 300).c_str());
      break;
    }
  }
  count_peaks(state);
}

// Reading the 3,000-row students workbook alone, in a child process as the import does (0) and in
// this process (1): the cost of the child.
void BM_ImportReadXlsx(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = xlsx_of(new_students());
  platform::Platform& platform = import_centre().app().platform();
  const bool here = state.range(0) == 1;
  const double children_before = children_cpu_ms();
  for (auto _ : state) {
    auto rows = here ? import::read_workbook_here(bytes) : import::read_workbook(platform, bytes);
    if (!rows || rows->non_blank != kFileRows + 1) {
      state.SkipWithError("the reader failed");
      break;
    }
    benchmark::DoNotOptimize(rows->rows.data());
  }
  state.counters["child_cpu_ms"] = (children_cpu_ms() - children_before) /
                                   static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// An .xls whose stray cell sits at IV65536, its last cell: the reader keeps cells, not a grid of the
// used range, so the stray cell costs nothing.
void BM_ImportReadXlsStrayCell(benchmark::State& state) {
  const auto path = std::filesystem::path(QUORVA_SOURCE_DIR) / "tests/data/import/cells.xls";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  platform::Platform& platform = import_centre().app().platform();
  for (auto _ : state) {
    auto rows = import::read_workbook(platform, bytes);
    if (!rows) {
      state.SkipWithError("the reader failed");
      break;
    }
    benchmark::DoNotOptimize(rows->rows.data());
  }
  count_peaks(state);
}

// The styles of a workbook whose one number format of its own, 100,000 characters long with no date
// in them, is used by 80,000 cell formats: the format is judged once, not once for each cell format.
void BM_ImportLongOwnFormat(benchmark::State& state) {
  std::string styles = "<styleSheet xmlns=\"" + std::string(import::kMainNamespaces[0]) +
                       "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"" +
                       std::string(100'000, '0') + "\"/></numFmts><cellXfs count=\"80000\">";
  for (int i = 0; i < 80'000; ++i)
    styles += "<xf numFmtId=\"164\"/>";
  styles += "</cellXfs></styleSheet>";
  for (auto _ : state) {
    const std::vector<bool> dates = import::read_date_formats(styles);
    if (dates.size() != 80'000 || dates.front()) {
      state.SkipWithError("the styles read wrong");
      break;
    }
  }
}

BENCHMARK(BM_ImportPreviewStudentsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPreviewStudentsXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPreviewBalances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRunStudentsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRunStudentsXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRunBalances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRunTeachers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPreviewStrayCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportReadXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportReadXlsStrayCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLongOwnFormat)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
