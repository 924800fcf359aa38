// Office commands that every screen start pays for.
#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

// Each of these times one office command, named by its string, through run_command; adding another
// command of a screen start takes one more such function and its BENCHMARK line below.
void BM_AppInfo(benchmark::State& state) {
  run_command(state, "app_info");
}
void BM_OfficePeople(benchmark::State& state) {
  run_command(state, "office_people");
}
void BM_TeachersList(benchmark::State& state) {
  run_command(state, "teachers_list");
}
void BM_StaffList(benchmark::State& state) {
  run_command(state, "staff_list");
}

// All four report milliseconds, so their figures compare directly with one another and with the
// dashboard command's.
BENCHMARK(BM_AppInfo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfficePeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeachersList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaffList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
