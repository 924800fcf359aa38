#include "bench_centre.hpp"

#include <cstdlib>
#include <string>

#include "app_state.hpp"
#include "centre.hpp"
#include "commands/dispatch.hpp"
#include "platform/memory.hpp"
#include "platform/platform_linux.hpp"
#include "session.hpp"
#include "years.hpp"

namespace quorva::bench {
namespace {

// A small JPEG-sized blob, so that photo data URLs weigh what the picker's 240 × 240 pictures do.
const db::Blob kPhoto(12 * 1024, 0xA5);

void must(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "generating the bench centre failed: %s\n", what);
  std::abort();
}

void add_people(db::Db& db) {
  for (int t = 1; t <= kTeachers; ++t)
    must(db.run("INSERT INTO teachers (id, name, phone, photo, pay_type, pay_rate) "
                "VALUES (?1, ?2, '9847000000', ?3, 'per_class', 300)",
                t, "Teacher " + std::to_string(t), kPhoto)
             .has_value(),
         "teachers");
  for (int s = 1; s <= kStaff; ++s)
    must(db.run("INSERT INTO staff (name, access_role, phone, photo, monthly_salary, pin_hash) "
                "VALUES (?1, ?2, '9847000000', ?3, 15000, 'x')",
                "Staff " + std::to_string(s), s == 1 ? "owner" : "office", kPhoto)
             .has_value(),
         "staff");
}

void add_batches_and_students(db::Db& db, std::int64_t year_id) {
  for (int b = 1; b <= kBatches; ++b)
    must(db.run("INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, "
                "end_date, yearly_fee, plan_id) SELECT ?2, ?1, ?3, '10', 'Maths', ?4, starts_on, ends_on, "
                "12000, "
                "(SELECT min(id) FROM instalment_plans WHERE academic_year_id = ?1) FROM academic_years "
                "WHERE id = ?1",
                year_id, b, "B" + std::to_string(1000 + b), 1 + b % kTeachers)
             .has_value(),
         "batches");
  for (int s = 1; s <= kStudents; ++s) {
    must(db.run("INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date) "
                "VALUES (?1, ?2, '10', ?3, ?4, '2026-06-01')",
                s, "Student " + std::to_string(s), "Parent " + std::to_string(s),
                std::to_string(9000000000LL + s))
             .has_value(),
         "students");
    for (int b : {1 + s % kBatches, 1 + (s + 7) % kBatches})
      must(db.run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES (?1, ?2, 12000, "
                  "'2026-06-01')",
                  b, s)
               .has_value(),
           "memberships");
  }
}

}  // namespace

BenchCentre::BenchCentre() {
  platform::keep_large_buffers();  // as the program does at start-up
  char pattern[] = "/tmp/quorva-bench-XXXXXX";
  must(mkdtemp(pattern) != nullptr, "temporary folder");
  root_ = pattern;
  auto config = platform::LinuxPlatformConfig::from_environment();
  config.data_home = root_ / "data";
  config.config_home = root_ / "config";
  app_ = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
  must(app_setup(*app_, nullptr, Workers::Off).has_value(), "start-up");
  auto state = app_->state();
  {
    auto lock = state->db.lock();
    db::Db& db = **lock;
    must(save_centre_tx(db, {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}).has_value(),
         "centre");
    auto year = current_year(db, today_date());
    must(year.has_value(), "current year");
    must(db.exec("BEGIN").has_value(), "begin");
    add_people(db);
    add_batches_and_students(db, year->id);
    must(db.exec("COMMIT").has_value(), "commit");
  }
  set_user(*state, OfficeUser{1, "Staff 1", AccessRole::Owner});
}

BenchCentre::~BenchCentre() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

BenchCentre& large_centre() {
  static BenchCentre centre;
  return centre;
}

void run_command(benchmark::State& state, std::string_view name, std::string_view payload) {
  AppHandle& app = large_centre().app();
  for (auto _ : state) {
    CommandAnswer answer = answer_call({name, payload, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) state.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer.json.data());
  }
}

}  // namespace quorva::bench
