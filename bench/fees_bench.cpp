// The year and instalments tab: its page and a plan's save; the fee rows of the whole current year; the
// Fees page, a student's fee detail, a receipt, and taking a payment.
#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/dates.hpp"
#include "bench_centre.hpp"
#include "fees/fees.hpp"
#include "payloads.hpp"

namespace quorva::bench {
namespace {

void BM_FeeSetup(benchmark::State& state) {
  run_command(state, "fee_setup");
}
// "3 instalments", used by a third of the year's batches, saved unchanged.
void BM_PlanSave(benchmark::State& state) {
  run_command(state, "plan_save", plan_save_args(large_centre().current_year().plans[1]));
}
// Every student's fee row of the current year, as the fees page and the start of a new year read them.
void BM_YearFeeRows(benchmark::State& state) {
  BenchCentre& centre = large_centre();
  auto db = centre.app().state()->db.lock();
  const std::int64_t year_id = centre.current_year().id;
  const Date today = today_date();
  for (auto _ : state) {
    auto rows = year_fee_rows(**db, year_id, today);
    if (!rows) {
      state.SkipWithError(rows.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(rows->data());
  }
}

// The current year's Fees page: every fee row, the year's totals and all of its payments.
void BM_FeesPage(benchmark::State& state) {
  run_command(state, "fees_page", R"({"yearId":null})");
}
void BM_FeeDetail(benchmark::State& state) {
  run_command(state, "fee_detail",
              fmt::format(R"({{"studentId":{}}})", large_centre().facts().owing_student_id));
}
void BM_ReceiptGet(benchmark::State& state) {
  run_command(state, "receipt_get", fmt::format(R"({{"id":{}}})", large_centre().facts().payment_id));
}

// Removes the payments from the id on, with their audit rows, so the benchmarks after see the centre as made.
void remove_payments_from(benchmark::State& state, std::int64_t first_id) {
  auto db = large_centre().app().state()->db.lock();
  auto removed =
      (*db)->exec(fmt::format("DELETE FROM audit_log WHERE action = 'payment.take' AND entity_id >= {0}; "
                              "DELETE FROM payments WHERE id >= {0};",
                              first_id));
  if (!removed) state.SkipWithError(removed.error().text().c_str());
}

// One rupee at a time from the student who owes the most, each with the next receipt number of a series
// past 10,000 and a commit that waits for the disk. The payments pile up while it runs (a few hundred on
// some 10,500 this year) and are removed after it.
void BM_PaymentTake(benchmark::State& state) {
  const CentreFacts& facts = large_centre().facts();
  std::int64_t first_id = 0;
  {
    auto db = large_centre().app().state()->db.lock();
    first_id = (*db)->one_int("SELECT coalesce(max(id), 0) + 1 FROM payments")->value_or(1);
  }
  run_command(
      state, "payment_take",
      fmt::format(R"({{"payment":{{"studentId":{},"amount":1,"mode":"cash","reference":null,"date":null}}}})",
                  facts.owing_student_id));
  remove_payments_from(state, first_id);
}

BENCHMARK(BM_FeeSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearFeeRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeeDetail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaymentTake)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
