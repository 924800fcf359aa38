// The Batches screen's page, also loaded by the Students, Fees and Attendance screens.
#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

void BM_BatchesPage(benchmark::State& state) {
  run_command(state, "batches_page");
}

BENCHMARK(BM_BatchesPage);

}  // namespace
}  // namespace quorva::bench
