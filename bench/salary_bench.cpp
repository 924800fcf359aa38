// The Salary screen's and the check-in tab's commands on the large centre, with three years of pay
// records and check-ins added to it once per run: a payment per listed person and past month, about
// 700 advances, a day of leave per monthly-paid person and month, and a check-in of every office staff
// member and monthly-paid teacher on each working day (1 in 50 left open).
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/result.hpp"
#include "bench_centre.hpp"
#include "salary/salary.hpp"
#include "store/transaction.hpp"

namespace quorva::bench {
namespace {

using namespace std::chrono;

constexpr std::string_view kThisMonth = "2026-11";
constexpr std::string_view kPaidMonth = "2026-10";
// The first month with pay records, three years before the bench month.
constexpr year_month kFirstMonth{year{2023}, November};
constexpr year_month kBenchMonth{year{2026}, November};

std::string month_text(year_month ym) {
  return fmt::format("{:04}-{:02}", static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()));
}

struct Person {
  Kind kind;
  std::int64_t id;
  std::int64_t pay;  // a month's pay, for monthly-paid people; 0 for the others
};

std::vector<Person> payees(const BenchCentre& centre) {
  std::vector<Person> people;
  const auto& written = centre.written();
  for (std::size_t i = 0; i < written.teacher_ids.size(); ++i) {
    const TeacherShape& t = centre.shape().teachers[i];
    people.push_back({Kind::Teacher, written.teacher_ids[i], t.pay_type == "monthly" ? t.pay_rate : 0});
  }
  for (std::size_t i = 0; i < written.staff_ids.size(); ++i)
    if (centre.shape().staff[i].monthly_salary > 0)
      people.push_back({Kind::Staff, written.staff_ids[i], centre.shape().staff[i].monthly_salary});
  return people;
}

std::expected<void, DbError> write_pay_records(db::Db& tx, const std::vector<Person>& people) {
  std::size_t n = 0;
  for (year_month ym = kFirstMonth; ym < kBenchMonth; ym += months{1}) {
    const std::string month = month_text(ym);
    for (const Person& p : people) {
      const std::string_view col = person_column(p.kind);
      const std::int64_t gross = p.pay > 0 ? p.pay : 9000;
      const bool advance = ++n % 6 == 0;  // about 700 over the three years
      if (advance)
        TRY(tx.run(
            fmt::format("INSERT INTO salary_advances ({}, amount, given_on) VALUES (?1, 2000, ?2)", col),
            p.id, month + "-05"));
      TRY(tx.run(
          fmt::format("INSERT INTO salary_payments ({}, month, gross, deductions, advances, net, paid_at) "
                      "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6)",
                      col),
          p.id, month, gross, advance ? 2000 : 0, gross - (advance ? 2000 : 0), month + "-28T18:00:00"));
      if (p.pay > 0)
        TRY(tx.run(fmt::format("INSERT INTO unpaid_leave ({}, date) VALUES (?1, ?2)", col), p.id,
                   month + "-10"));
    }
  }
  for (const Person& p : people)
    if (p.pay > 0)
      TRY(tx.run(fmt::format("INSERT INTO unpaid_leave ({}, date) VALUES (?1, ?2)", person_column(p.kind)),
                 p.id, std::string(kThisMonth) + "-10"));
  return {};
}

std::expected<void, DbError> write_checkins(db::Db& tx, const std::vector<Person>& people) {
  std::size_t n = 0;
  const sys_days first{kFirstMonth / 1};
  const sys_days last{year{2026} / November / 15};
  for (sys_days day = first; day <= last; day += days{1}) {
    if (weekday{day} == Sunday) continue;
    const std::string date = date_text(Date{day});
    for (const Person& p : people) {
      if (p.pay == 0) continue;  // only monthly-paid people check in
      const bool open = ++n % 50 == 0;
      TRY(tx.run(fmt::format("INSERT INTO checkins ({}, check_in, check_out) VALUES (?1, ?2, ?3)",
                             person_column(p.kind)),
                 p.id, date + "T09:02:11",
                 open ? std::optional<std::string>{} : std::optional<std::string>(date + "T17:31:40")));
    }
  }
  return {};
}

// Adds the pay records and check-ins once, unless the centre already holds them: their first month
// tells, as the dashboard's own rows of this month are there either way.
bool pay_records_ready(benchmark::State& state) {
  static const bool ready = [] {
    BenchCentre& centre = large_centre();
    auto db = centre.app().state()->db.lock();
    if ((**db)
            .one_int("SELECT count(*) FROM salary_payments WHERE month = ?1", month_text(kFirstMonth))
            ->value_or(0) > 0)
      return true;
    const std::vector<Person> people = payees(centre);
    return in_transaction(**db,
                          [&](db::Db& tx) -> std::expected<void, DbError> {
                            TRY(write_pay_records(tx, people));
                            return write_checkins(tx, people);
                          })
        .has_value();
  }();
  if (!ready) state.SkipWithError("the pay records could not be written");
  return ready;
}

void count_rows(benchmark::State& state) {
  auto db = large_centre().app().state()->db.lock();
  for (const char* table : {"salary_payments", "salary_advances", "unpaid_leave", "checkins", "sessions"})
    state.counters[table] =
        static_cast<double>((**db).one_int(fmt::format("SELECT count(*) FROM {}", table))->value_or(0));
}

void BM_SalaryPageThisMonth(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  count_rows(state);
  run_command(state, "salary_page", R"({"month":null})");
}

void BM_SalaryPagePaidMonth(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  run_command(state, "salary_page", fmt::format(R"({{"month":"{}"}})", kPaidMonth));
}

// What the dashboard asks for, under the lock its command holds.
void BM_UnpaidSalaryTotal(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  auto db = large_centre().app().state()->db.lock();
  for (auto _ : state) {
    auto total = unpaid_salary_total(**db, kThisMonth);
    if (!total) {
      state.SkipWithError(total.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(total->first);
  }
}

// The first value the query gives, or nothing.
std::optional<std::int64_t> first_id(benchmark::State& state, const std::string& sql) {
  auto db = large_centre().app().state()->db.lock();
  auto id = (**db).one_int(sql);
  if (!id || !*id) state.SkipWithError(("nothing answers " + sql).c_str());
  return id ? *id : std::nullopt;
}

// Each pass marks a monthly teacher's current month paid and undoes it: two commits with their sync.
// The teacher is one the dashboard's rows left unpaid this month.
void BM_SalaryMarkAndUndo(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  const auto teacher = first_id(
      state,
      fmt::format("SELECT min(id) FROM teachers WHERE active = 1 AND pay_type = 'monthly' AND id NOT IN "
                  "(SELECT teacher_id FROM salary_payments WHERE month = '{}' AND teacher_id IS NOT NULL)",
                  kThisMonth));
  if (!teacher) return;
  const std::string args = fmt::format(R"({{"kind":"teacher","id":{},"month":"{}"}})", *teacher, kThisMonth);
  AppHandle& app = large_centre().app();
  for (auto _ : state) {
    const CommandAnswer paid = answer_call({"salary_mark_paid", args, &app, nullptr});
    const CommandAnswer undone = answer_call({"salary_unmark_paid", args, &app, nullptr});
    if (paid.kind != CommandAnswer::Kind::Ok || undone.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError((paid.json + undone.json).substr(0, 300).c_str());
      break;
    }
  }
}

void BM_CheckinPeople(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  run_command(state, "checkin_people");
}

void BM_CheckinMonth(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  run_command(state, "checkin_month", fmt::format(R"({{"month":"{}"}})", kPaidMonth));
}

// Each pass a minute after the last, so the punches go in and out in turn; most of it is Argon2. The
// clock moves on across the runs Google Benchmark makes of a case and stands at the bench moment after.
// The one punching is a monthly-paid staff member whose PIN the dashboard's rows did not lock.
void BM_CheckinPunch(benchmark::State& state) {
  if (!pay_records_ready(state)) return;
  const auto staff = first_id(state,
                              "SELECT max(id) FROM staff WHERE active = 1 AND monthly_salary > 0 AND "
                              "locked_at IS NULL AND pin_hash IS NOT NULL");
  if (!staff) return;
  const std::time_t bench_moment = now_seconds();
  static std::time_t at = bench_moment;
  const std::string args = fmt::format(R"({{"kind":"staff","id":{},"pin":"{}"}})", *staff, kPin);
  AppHandle& app = large_centre().app();
  for (auto _ : state) {
    at += 61;
    set_test_clock(at);
    const CommandAnswer answer = answer_call({"checkin_punch", args, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.substr(0, 300).c_str());
      break;
    }
  }
  set_test_clock(bench_moment);
}

BENCHMARK(BM_SalaryPageThisMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalaryPagePaidMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpaidSalaryTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalaryMarkAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckinPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckinMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckinPunch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
