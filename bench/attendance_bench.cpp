// The Attendance screen's commands and the student's months, on the bench day (a Monday).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

// The day whose register is read and saved, expected to match weekday value 1, which
// busiest_monday_batch looks for.
constexpr std::string_view kBenchDay = "2026-11-16";
// The bench day's year-month, for the attendance_month query.
constexpr std::string_view kBenchMonth = "2026-11";

// The current year's Monday batch with the most members: the register a teacher marks today.
int busiest_monday_batch(const CentreShape& shape) {
  // Counts each batch's current-year members. Then, among batches meeting on weekday 1, the
  // strictly larger count wins, so on a tie the lower index stays. The result is -1 if no batch
  // meets that day.
  std::vector<int> members(shape.batches.size());
  for (const StudentShape& student : shape.students)
    for (int batch : student.batches[kCurrentYear])
      ++members[static_cast<std::size_t>(batch)];
  int best = -1;
  for (std::size_t b = 0; b < shape.batches.size(); ++b) {
    const auto& days = shape.batches[b].days;
    if (std::ranges::find(days, 1) == days.end()) continue;
    if (best < 0 || members[b] > members[static_cast<std::size_t>(best)]) best = static_cast<int>(b);
  }
  return best;
}

// The register's batch and its attendance_save input for today, about one in ten absent.
struct TodaysClass {
  std::int64_t batch_id = 0;
  std::string save;
};

// Fetches the real sheet through attendance_sheet, so the absent ids and the teacherId are the
// database's own. If the command fails it skips the benchmark and returns with an empty save.
TodaysClass todays_class(benchmark::State& state) {
  BenchCentre& centre = large_centre();
  const int batch = busiest_monday_batch(centre.shape());
  TodaysClass out{.batch_id = centre.batch_id(batch), .save = {}};
  const std::string sheet_args =
      R"({"batchId":)" + std::to_string(out.batch_id) + R"(,"date":")" + std::string(kBenchDay) + R"("})";
  const CommandAnswer sheet = answer_call({"attendance_sheet", sheet_args, &centre.app(), nullptr});
  if (sheet.kind != CommandAnswer::Kind::Ok) {
    state.SkipWithError(sheet.json.substr(0, 300).c_str());
    return out;
  }
  const auto parsed = nlohmann::json::parse(sheet.json);
  nlohmann::json absent = nlohmann::json::array();
  // Every tenth student from the first is marked absent, so ceil(n/10) are absent: a 25-student
  // sheet marks indexes 0, 10 and 20.
  for (std::size_t i = 0; i < parsed["students"].size(); i += 10)
    absent.push_back(parsed["students"][i]["id"]);
  const nlohmann::json input = {{"batchId", out.batch_id},
                                {"date", kBenchDay},
                                {"teacherId", parsed["batch"]["teacherId"]},
                                {"absent", absent}};
  // Wrapped under "input", the shape attendance_save takes.
  out.save = nlohmann::json{{"input", input}}.dump();
  state.counters["students"] = static_cast<double>(parsed["students"].size());
  return out;
}

void BM_AttendanceDayToday(benchmark::State& state) {
  // An untimed first call, only to record how many classes the day lists.
  const CommandAnswer day =
      answer_call({"attendance_day", R"({"date":null})", &large_centre().app(), nullptr});
  if (day.kind == CommandAnswer::Kind::Ok)
    state.counters["classes"] = static_cast<double>(nlohmann::json::parse(day.json)["classes"].size());
  run_command(state, "attendance_day", R"({"date":null})");
}

void BM_AttendanceSheet(benchmark::State& state) {
  const TodaysClass today = todays_class(state);
  run_command(
      state, "attendance_sheet",
      R"({"batchId":)" + std::to_string(today.batch_id) + R"(,"date":")" + std::string(kBenchDay) + R"("})");
}

// Each pass rewrites the class saved before the loop: the session row, its marks and the audit row,
// committed with the full sync every save has.
void BM_AttendanceSaveUpdate(benchmark::State& state) {
  const TodaysClass today = todays_class(state);
  // The first save happens before timing and creates today's session, so every timed pass rewrites
  // an existing class instead of creating one.
  call_untimed(state, "attendance_save", today.save);
  run_command(state, "attendance_save", today.save);
}

void BM_AttendanceMonth(benchmark::State& state) {
  const TodaysClass today = todays_class(state);
  // Saved first so the month being queried includes today's marks.
  call_untimed(state, "attendance_save", today.save);
  run_command(state, "attendance_month",
              R"({"batchId":)" + std::to_string(today.batch_id) + R"(,"month":")" + std::string(kBenchMonth) +
                  R"("})");
}

void BM_StudentAttendance(benchmark::State& state) {
  // Always the large centre's student at index 1499.
  run_command(state, "student_attendance",
              R"({"id":)" + std::to_string(large_centre().student_id(1499)) + "}");
}

BENCHMARK(BM_AttendanceDayToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttendanceSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttendanceSaveUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttendanceMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentAttendance)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
