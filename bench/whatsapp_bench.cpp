// The WhatsApp commands on the large centre and its three years of openings (whatsapp_writer.hpp):
// what the Fees screen calls on every redraw, building a message, and opening one on a platform whose
// handler lookup and opening are stand-ins, so no program is started.
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "bench_centre.hpp"
#include "messages/whatsapp_message.hpp"
#include "platform/platform_linux.hpp"

namespace quorva::bench {
namespace {

class BenchPlatform final : public platform::LinuxPlatform {
 public:
  BenchPlatform() : LinuxPlatform(platform::LinuxPlatformConfig::from_environment()) {}
  bool has_url_handler(std::string_view) override { return true; }
  bool shell_open(std::string_view) override { return true; }
};

void BM_WhatsAppSetup(benchmark::State& state) {
  run_command(state, "whatsapp_setup");
}

void BM_WhatsAppSentToday(benchmark::State& state) {
  run_command(state, "whatsapp_sent", R"({"date":null})");
}

void BM_WhatsAppSentTwoYearsBack(benchmark::State& state) {
  run_command(state, "whatsapp_sent", R"({"date":"2024-11-18"})");
}

void build(benchmark::State& state, const MessageInput& input) {
  BenchCentre& centre = large_centre();
  const std::int64_t year = centre.current_year().id;
  const Date today = *read_date(centre.facts().today);
  for (auto _ : state) {
    auto db = centre.app().state()->db.lock();
    auto message = build_message(**db, year, input, today);
    if (!message) {
      state.SkipWithError(message.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(message->link.data());
  }
}

void BM_BuildFeeReminder(benchmark::State& state) {
  build(state, {.kind = "fee", .student_id = large_centre().facts().owing_student_id});
}

void BM_BuildAbsenceMessage(benchmark::State& state) {
  const CentreFacts& facts = large_centre().facts();
  build(state, {.kind = "absent",
                .student_id = facts.owing_student_id,
                .batch_id = facts.saved_batch_id,
                .date = facts.today});
}

// Each pass opens a reminder and writes its audit row; the commit's wait for the disk is in the
// wall time, not in the CPU time the target is set for.
void BM_WhatsAppOpen(benchmark::State& state) {
  BenchCentre& centre = large_centre();
  AppHandle app(std::make_shared<BenchPlatform>());
  app.manage(centre.app().state());
  const std::string payload =
      R"({"input":{"kind":"fee","studentId":)" + std::to_string(centre.facts().owing_student_id) + "}}";
  for (auto _ : state) {
    CommandAnswer answer = answer_call({"whatsapp_open", payload, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.substr(0, 300).c_str());
      break;
    }
    benchmark::DoNotOptimize(answer.json.data());
  }
}

}  // namespace

BENCHMARK(BM_WhatsAppSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhatsAppSentToday)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhatsAppSentTwoYearsBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFeeReminder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAbsenceMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhatsAppOpen)->Unit(benchmark::kMillisecond);

}  // namespace quorva::bench
