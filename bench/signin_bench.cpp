// The office sign-in, kept apart from the other commands: most of it is the Argon2 check of the PIN,
// slow on purpose. BM_PinCheck is that check alone, so the difference is the command's own work.
#include <string>

#include "app/auth.hpp"
#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

void BM_OfficeSignIn(benchmark::State& state) {
  const BenchCentre& centre = large_centre();
  run_command(state, "office_sign_in",
              R"({"staffId":)" + std::to_string(centre.written().staff_ids.front()) + R"(,"pin":")" +
                  std::string(kPin) + R"("})");
}
void BM_PinCheck(benchmark::State& state) {
  const std::string& hash = large_centre().written().pin_hash;
  for (auto _ : state)
    if (!pin_matches(hash, kPin)) {
      state.SkipWithError("the PIN did not match its hash");
      break;
    }
}

BENCHMARK(BM_OfficeSignIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
