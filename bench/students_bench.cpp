// The Students screen's commands.
#include <string>

#include "bench_centre.hpp"
#include "payloads.hpp"

namespace quorva::bench {
namespace {

constexpr int kShownStudent = 1499;
constexpr int kSavedStudent = 1500;

void BM_StudentsListAll(benchmark::State& state) {
  run_command(state, "students_list", R"({"query":{}})");
}
void BM_StudentsListSearch(benchmark::State& state) {
  run_command(state, "students_list", R"({"query":{"text":"anjali"}})");
}
void BM_StudentsListBatch(benchmark::State& state) {
  run_command(state, "students_list",
              R"({"query":{"batchId":)" + std::to_string(large_centre().batch_id(5)) + "}}");
}
void BM_StudentGet(benchmark::State& state) {
  run_command(state, "student_get",
              R"({"id":)" + std::to_string(large_centre().student_id(kShownStudent)) + "}");
}
// Each pass moves the student to the same subjects in the other section and back: it leaves two or
// three batches and joins as many (rejoining clears the left date of the earlier membership).
void BM_StudentSave(benchmark::State& state) {
  const BenchCentre& centre = large_centre();
  const StudentShape& student = centre.shape().students[kSavedStudent];
  const std::string moves[] = {student_save_args(centre, kSavedStudent, student.other_section[kCurrentYear]),
                               student_save_args(centre, kSavedStudent, student.batches[kCurrentYear])};
  run_commands(state, "student_save", moves);
  if (state.iterations() % 2 == 1) call_untimed(state, "student_save", moves[1]);
}

BENCHMARK(BM_StudentsListAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentsListSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentsListBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
