// Office commands that every screen start pays for, on a centre with a large staff room.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app.hpp"
#include "app_state.hpp"
#include "centre.hpp"
#include "commands/dispatch.hpp"
#include "platform/platform_linux.hpp"
#include "session.hpp"

namespace quorva {
namespace {

constexpr int kStaff = 60;

// A started program in a temporary folder with the centre set up and kStaff office staff.
struct BenchCentre {
  BenchCentre() {
    char pattern[] = "/tmp/quorva-bench-XXXXXX";
    root = mkdtemp(pattern);
    auto config = platform::LinuxPlatformConfig::from_environment();
    config.data_home = root / "data";
    config.config_home = root / "config";
    app = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
    if (!app_setup(*app, nullptr, Workers::Off)) std::abort();
    auto state = app->state();
    auto db = state->db.lock();
    (void)save_centre_tx(**db, {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt});
    for (int i = 0; i < kStaff; ++i)
      (void)(*db)->run("INSERT INTO staff (name, access_role, pin_hash) VALUES (?1, 'office', 'x')",
                       "Staff " + std::to_string(i));
    set_user(*state, OfficeUser{1, "Staff 0", AccessRole::Owner});
  }
  ~BenchCentre() { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  std::unique_ptr<AppHandle> app;
};

BenchCentre& centre() {
  static BenchCentre instance;
  return instance;
}

void run_command(benchmark::State& bench, std::string_view name) {
  AppHandle& app = *centre().app;
  for (auto _ : bench) {
    CommandAnswer answer = answer_call({name, "{}", &app, nullptr});
    benchmark::DoNotOptimize(answer.json.data());
  }
}

void BM_AppInfo(benchmark::State& bench) {
  run_command(bench, "app_info");
}
void BM_OfficePeople(benchmark::State& bench) {
  run_command(bench, "office_people");
}
void BM_UnknownCommand(benchmark::State& bench) {
  run_command(bench, "no_such_command");
}

BENCHMARK(BM_AppInfo);
BENCHMARK(BM_OfficePeople);
BENCHMARK(BM_UnknownCommand);

}  // namespace
}  // namespace quorva
