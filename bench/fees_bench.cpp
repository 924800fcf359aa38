// The year and instalments tab: its page and a plan's save; the fee rows of the whole current year.
#include "app/app_state.hpp"
#include "base/dates.hpp"
#include "bench_centre.hpp"
#include "fees/fees.hpp"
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
// Every student's fee row of the current year, as the fees page and the start of a new year read them.
void BM_YearFeeRows(benchmark::State& state) {
  BenchCentre& centre = large_centre();
  auto db = centre.app().state()->db.lock();
  const std::int64_t year_id = centre.current_year().id;
  const Date today = today_date();
  for (auto _ : state) {
    auto rows = year_fee_rows(**db, year_id, today);
    if (!rows) {
      state.SkipWithError(rows.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows->data());
  }
}

BENCHMARK(BM_FeeSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearFeeRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
