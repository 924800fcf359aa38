// The year and instalments tab: its page and a plan's save.
#include "bench_centre.hpp"
#include "payloads.hpp"

namespace quorva::bench {
namespace {

void BM_FeeSetup(benchmark::State& state) {
  run_command(state, "fee_setup");
}
// "3 instalments", used by a third of the year's batches, saved unchanged.
void BM_PlanSave(benchmark::State& state) {
  run_command(state, "plan_save", plan_save_args(large_centre().current_year().plans[1]));
}

BENCHMARK(BM_FeeSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
