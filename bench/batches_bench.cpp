// The Batches screen: its page, also loaded by the Students, Fees and Attendance screens, and the save.
#include "bench_centre.hpp"
#include "payloads.hpp"

namespace quorva::bench {
namespace {

// Class 5 Maths A: its teacher takes three batches a year, and the two archived years hold copies
// meeting on the same days at the same hours, which the clash query must rule out by their dates.
constexpr int kSavedBatch = 0;

void BM_BatchesPage(benchmark::State& state) {
  run_command(state, "batches_page");
}
void BM_BatchSave(benchmark::State& state) {
  run_command(state, "batch_save", batch_save_args(large_centre(), kSavedBatch));
}

BENCHMARK(BM_BatchesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
