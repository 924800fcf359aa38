// The Students screen's commands on a large centre: 3,000 students in 150 batches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app.hpp"
#include "app_state.hpp"
#include "commands/dispatch.hpp"
#include "platform/platform_linux.hpp"
#include "session.hpp"
#include "years.hpp"

namespace quorva {
namespace {

constexpr int kStudents = 3000;
constexpr int kBatches = 150;

// A started program whose current year has kBatches batches and kStudents students, each in two.
struct BenchStudents {
  BenchStudents() {
    char pattern[] = "/tmp/quorva-bench-XXXXXX";
    root = mkdtemp(pattern);
    auto config = platform::LinuxPlatformConfig::from_environment();
    config.data_home = root / "data";
    config.config_home = root / "config";
    app = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
    if (!app_setup(*app, nullptr, Workers::Off)) std::abort();
    auto state = app->state();
    {
      auto lock = state->db.lock();
      db::Db& db = **lock;
      auto year = current_year(db, today_date());
      if (!year) std::abort();
      (void)db.exec("BEGIN");
      (void)db.run("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'monthly', 0)");
      for (int b = 0; b < kBatches; ++b)
        (void)db.run(
            "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
            "yearly_fee, plan_id) SELECT ?1, ?2, '10', 'Maths', 1, starts_on, ends_on, 12000, "
            "(SELECT min(id) FROM instalment_plans WHERE academic_year_id = ?1) FROM academic_years WHERE id "
            "= ?1",
            year->id, "B" + std::to_string(1000 + b));
      for (int s = 0; s < kStudents; ++s) {
        (void)db.run(
            "INSERT INTO students (name, class, parent_name, parent_phone, admission_date) "
            "VALUES (?1, '10', ?2, ?3, '2026-06-01')",
            "Student " + std::to_string(s), "Parent " + std::to_string(s), std::to_string(9000000000LL + s));
        for (int b : {s % kBatches, (s + 7) % kBatches})
          (void)db.run(
              "INSERT INTO batch_students (batch_id, student_id, fee, joined_on) "
              "VALUES (?1, ?2, 12000, '2026-06-01')",
              b + 1, db.last_insert_rowid());
      }
      (void)db.exec("COMMIT");
    }
    set_user(*state, OfficeUser{1, "Owner", AccessRole::Owner});
  }
  ~BenchStudents() { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  std::unique_ptr<AppHandle> app;
};

BenchStudents& students() {
  static BenchStudents instance;
  return instance;
}

void run_command(benchmark::State& bench, std::string_view name, std::string_view payload) {
  AppHandle& app = *students().app;
  for (auto _ : bench) {
    CommandAnswer answer = answer_call({name, payload, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) bench.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer.json.data());
  }
}

void BM_StudentsListAll(benchmark::State& bench) {
  run_command(bench, "students_list", R"({"query":{}})");
}
void BM_StudentsListSearch(benchmark::State& bench) {
  run_command(bench, "students_list", R"({"query":{"text":"12 3"}})");
}
void BM_StudentsListBatch(benchmark::State& bench) {
  run_command(bench, "students_list", R"({"query":{"batchId":5}})");
}
void BM_StudentGet(benchmark::State& bench) {
  run_command(bench, "student_get", R"({"id":1500})");
}
void BM_StudentSave(benchmark::State& bench) {
  run_command(bench, "student_save",
              R"({"student":{"id":1500,"name":"Student 1499","class":"10","parentName":"Parent 1499",)"
              R"("parentPhone":"9000001499","admissionDate":"2026-06-01","batchIds":[2,3,4]}})");
}

BENCHMARK(BM_StudentsListAll);
BENCHMARK(BM_StudentsListSearch);
BENCHMARK(BM_StudentsListBatch);
BENCHMARK(BM_StudentGet);
BENCHMARK(BM_StudentSave);

}  // namespace
}  // namespace quorva
