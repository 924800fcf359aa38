#include "bench_centre.hpp"

#include <chrono>
#include <cstdlib>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "platform/memory.hpp"
#include "platform/platform_linux.hpp"
#include "startup/startup.hpp"

namespace quorva::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kCurrentStartYear = 2026;
// Monday 16 November 2026, noon in India.
constexpr std::chrono::sys_seconds kBenchMoment =
    std::chrono::sys_days{std::chrono::year{2026} / 11 / 16} + 6h + 30min;

bool answered_as(benchmark::State& state, const CommandAnswer& answer, CommandAnswer::Kind expected) {
  if (answer.kind == expected) return true;
  state.SkipWithError(answer.json.substr(0, 300).c_str());
  return false;
}

}  // namespace

BenchCentre::BenchCentre() {
  set_test_clock(kBenchMoment.time_since_epoch().count());
  platform::keep_large_buffers();  // as the program does at start-up
  char pattern[] = "/tmp/quorva-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) generation_failed("the temporary folder", "mkdtemp failed");
  root_ = pattern;
  auto config = platform::LinuxPlatformConfig::from_environment();
  config.data_home = root_ / "data";
  config.config_home = root_ / "config";
  app_ = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
  if (auto started = app_setup(*app_, nullptr, Workers::Off); !started)
    generation_failed("start-up", started.error());
  shape_ = make_centre_shape(kCurrentStartYear);
  written_ = write_centre(*app_->state(), app_->platform(), shape_);
}

BenchCentre::~BenchCentre() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

BenchCentre& large_centre() {
  static BenchCentre centre;
  return centre;
}

void run_commands(benchmark::State& state, std::string_view name, std::span<const std::string> payloads,
                  CommandAnswer::Kind expected) {
  AppHandle& app = large_centre().app();
  std::size_t turn = 0;
  for (auto _ : state) {
    CommandAnswer answer = answer_call({name, payloads[turn++ % payloads.size()], &app, nullptr});
    if (!answered_as(state, answer, expected)) break;
    benchmark::DoNotOptimize(answer.json.data());
  }
}

void run_command(benchmark::State& state, std::string_view name, std::string_view payload,
                 CommandAnswer::Kind expected) {
  const std::string one[] = {std::string(payload)};
  run_commands(state, name, one, expected);
}

void call_untimed(benchmark::State& state, std::string_view name, std::string_view payload) {
  if (state.error_occurred()) return;
  answered_as(state, answer_call({name, payload, &large_centre().app(), nullptr}), CommandAnswer::Kind::Ok);
}

}  // namespace quorva::bench
