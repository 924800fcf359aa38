// The Holidays tab.
#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

void BM_HolidaysList(benchmark::State& state) {
  run_command(state, "holidays_list");
}

BENCHMARK(BM_HolidaysList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
