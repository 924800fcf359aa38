// Starting a new year on the large centre: the preview, and the start with its ~2,000 carried balances.
#include <fmt/format.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "bench_centre.hpp"
#include "centre_cache.hpp"
#include "platform/platform_linux.hpp"
#include "startup/startup.hpp"

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;

// A copy of the large centre in a folder of its own, opened with its owner signed in. A start can't
// be undone, so each one runs on a fresh copy.
class CentreCopy {
 public:
  static std::unique_ptr<CentreCopy> make(const BenchCentre& centre) {
    char pattern[] = "/tmp/quorva-new-year-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return nullptr;
    auto copy = std::unique_ptr<CentreCopy>(new CentreCopy(pattern));
    if (!copy_centre(centre.root(), copy->root_)) return nullptr;
    auto config = platform::LinuxPlatformConfig::from_environment();
    config.data_home = copy->root_ / "data";
    config.config_home = copy->root_ / "config";
    copy->app_ = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
    if (!app_setup(*copy->app_, nullptr, Workers::Off)) return nullptr;
    set_user(*copy->app_->state(), OfficeUser{centre.written().staff_ids.front(),
                                              centre.shape().staff.front().name, AccessRole::Owner});
    // The dialog asks for the preview just before the start, so the start meets a warm connection.
    if (answer_call({"new_year_plan", "{}", copy->app_.get(), nullptr}).kind != CommandAnswer::Kind::Ok)
      return nullptr;
    return copy;
  }
  ~CentreCopy() {
    app_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  AppHandle& app() { return *app_; }

 private:
  explicit CentreCopy(fs::path root) : root_(std::move(root)) {}
  fs::path root_;
  std::unique_ptr<AppHandle> app_;
};

// The start the owner confirms: the suggested dates and every suggested move, as the dialog sends them.
std::optional<std::string> start_payload(benchmark::State& state, AppHandle& app) {
  const CommandAnswer answer = answer_call({"new_year_plan", "{}", &app, nullptr});
  if (answer.kind != CommandAnswer::Kind::Ok) {
    state.SkipWithError(answer.json.substr(0, 300).c_str());
    return std::nullopt;
  }
  const auto plan = nlohmann::json::parse(answer.json);
  state.counters["carried"] = plan.at("carryStudents").get<double>();
  nlohmann::json moves = nlohmann::json::array();
  for (const auto& move : plan.at("moves"))
    moves.push_back({{"from", move.at("from")}, {"to", move.at("to")}});
  const nlohmann::json input = {
      {"startsOn", plan.at("startsOn")}, {"endsOn", plan.at("endsOn")}, {"moves", moves}};
  return nlohmann::json{{"input", input}}.dump();
}

void BM_NewYearPlan(benchmark::State& state) {
  run_command(state, "new_year_plan");
}

void BM_NewYearStart(benchmark::State& state) {
  BenchCentre& centre = large_centre();
  {
    // The copies are taken of the database file alone.
    auto db = centre.app().state()->db.lock();
    const auto busy = (**db).one_int("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy || *busy != 0) {
      state.SkipWithError("the log could not be folded in");
      return;
    }
  }
  const auto payload = start_payload(state, centre.app());
  if (!payload) return;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = CentreCopy::make(centre);
    if (!copy) {
      state.SkipWithError("the centre could not be copied");
      break;
    }
    state.ResumeTiming();
    const CommandAnswer answer = answer_call({"new_year_start", *payload, &copy->app(), nullptr});
    state.PauseTiming();
    const bool started = answer.kind == CommandAnswer::Kind::Ok;
    if (!started) state.SkipWithError(answer.json.substr(0, 300).c_str());
    copy.reset();
    state.ResumeTiming();
    if (!started) break;
  }
}

BENCHMARK(BM_NewYearPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewYearStart)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorva::bench
