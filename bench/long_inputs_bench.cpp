// Inputs of 100,000 elements, whose checks must stay linear: they run under the database lock, so
// work growing with the square of the input freezes the window. One pass each is enough to see it.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bench_centre.hpp"
#include "payloads.hpp"

namespace quorva::bench {
namespace {

constexpr int kElements = 100'000;
constexpr int kSavedTeacher = 0;

// All distinct, so every one is kept and checked against those before it. They differ within their
// first few characters: with a long shared beginning the quadratic check takes over a minute.
void BM_TeacherSave100kSubjects(benchmark::State& state) {
  std::vector<std::string> subjects;
  subjects.reserve(kElements);
  for (int i = 0; i < kElements; ++i)
    subjects.push_back(fmt::format("{:06} elective", i));
  const BenchCentre& centre = large_centre();
  run_command(state, "teacher_save", teacher_save_args(centre, kSavedTeacher, subjects));
  call_untimed(state, "teacher_save",
               teacher_save_args(centre, kSavedTeacher, centre.shape().teachers[kSavedTeacher].subjects));
}
// Every part is refused on its own field, and the answer lists them all.
void BM_PlanSave100kBadParts(benchmark::State& state) {
  run_command(state, "plan_save", bad_plan_save_args(kElements), CommandAnswer::Kind::Err);
}

// An argument of escapes only, 2.5 MB at the larger size: its reading must grow with its length.
// Compare the two sizes' time per escape.
void BM_AppInfoEscapes(benchmark::State& state) {
  std::string escapes;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    escapes += "\\n";
  run_command(state, "app_info", R"({"note":")" + escapes + R"("})");
  state.counters["ns_per_escape"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_AppInfoEscapes)->Arg(128'000)->Arg(1'280'000)->Unit(benchmark::kMillisecond);

// Every template is checked, and only the last of each kind and language written. The last ones carry
// the stored texts, so the centre is left as it was.
void BM_WhatsAppSave100kTemplates(benchmark::State& state) {
  Setup setup;
  {
    auto db = large_centre().app().state()->db.lock();
    auto stored = whatsapp::load_setup(**db);
    if (!stored || stored->templates.empty()) {
      state.SkipWithError("the stored templates can't be read");
      return;
    }
    setup = std::move(*stored);
  }
  const std::vector<Template> stored = std::move(setup.templates);
  setup.templates.clear();
  const auto elements = static_cast<std::size_t>(kElements);
  const std::size_t changed = elements - stored.size();
  for (std::size_t i = 0; i < elements; ++i) {
    Template t = stored[i % stored.size()];
    if (i < changed) t.body = fmt::format("{{student}} {}", i);
    setup.templates.push_back(std::move(t));
  }
  run_command(state, "whatsapp_save", whatsapp_save_args(setup));
}

BENCHMARK(BM_TeacherSave100kSubjects)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSave100kBadParts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhatsAppSave100kTemplates)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
