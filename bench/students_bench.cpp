// The Students screen's commands.
#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

void BM_StudentsListAll(benchmark::State& state) {
  run_command(state, "students_list", R"({"query":{}})");
}
void BM_StudentsListSearch(benchmark::State& state) {
  run_command(state, "students_list", R"({"query":{"text":"12 3"}})");
}
void BM_StudentsListBatch(benchmark::State& state) {
  run_command(state, "students_list", R"({"query":{"batchId":5}})");
}
void BM_StudentGet(benchmark::State& state) {
  run_command(state, "student_get", R"({"id":1500})");
}
void BM_StudentSave(benchmark::State& state) {
  run_command(state, "student_save",
              R"({"student":{"id":1500,"name":"Student 1500","class":"10","parentName":"Parent 1500",)"
              R"("parentPhone":"9000001500","admissionDate":"2026-06-01","batchIds":[2,3,4]}})");
}

BENCHMARK(BM_StudentsListAll);
BENCHMARK(BM_StudentsListSearch);
BENCHMARK(BM_StudentsListBatch);
BENCHMARK(BM_StudentGet);
BENCHMARK(BM_StudentSave);

}  // namespace
}  // namespace quorva::bench
