/*
 * Builds the shared large centre once per process, plus the helpers that benchmarks use to time
 * commands against it. The constructor pins the time zone and a test clock, makes a temporary
 * folder and builds the shape. It then reopens a copy kept by an earlier run, or generates
 * everything through the app and keeps a copy. facts_of then picks the students, payments and
 * classes the benchmarks use, and counts totals that are printed to stderr. run_commands cycles
 * through payloads and stops at the first unexpected answer. The destructor closes the app before
 * deleting the folder.
 */
#include "bench_centre.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "centre_cache.hpp"
#include "dashboard_shape.hpp"
#include "import_lookups.hpp"
#include "phone_shape.hpp"
#include "platform/memory.hpp"
#include "platform/platform_linux.hpp"
#include "shape_days.hpp"
#include "startup/startup.hpp"
#include "whatsapp_writer.hpp"

namespace quorva::bench {
namespace {

using namespace std::chrono_literals;

// The current academic year's starting year, given to make_centre_shape.
constexpr int kCurrentStartYear = 2026;
// Monday 16 November 2026, noon in India.
constexpr std::chrono::sys_seconds kBenchMoment =
    std::chrono::sys_days{std::chrono::year{2026} / 11 / 16} + 6h + 30min;

// On a mismatch, skips the benchmark with the answer cut to 300 characters.
bool answered_as(benchmark::State& state, const CommandAnswer& answer, CommandAnswer::Kind expected) {
  if (answer.kind == expected) return true;
  state.SkipWithError(answer.json.substr(0, 300).c_str());
  return false;
}

// The current student who owes the most with part of it overdue.
void pick_owing(const CentreShape& shape, const WrittenCentre& written, CentreFacts& facts) {
  const YearFees& fees = written.years.back().fees;
  for (int s = 0; s < kStudents; ++s) {
    const auto si = static_cast<std::size_t>(s);
    if (fees.overdue[si] > 0 && fees.balances[si] > facts.owing_balance) {
      facts.owing_student = s;
      facts.owing_balance = fees.balances[si];
      facts.owing_overdue = fees.overdue[si];
    }
  }
  if (facts.owing_balance == 0) generation_failed("facts", "nobody owes anything");
  facts.owing_student_id = written.student_ids[static_cast<std::size_t>(facts.owing_student)];
  (void)shape;
}

// The latest payment of the year that stands.
void pick_payment(const WrittenCentre& written, CentreFacts& facts) {
  const WrittenYear& year = written.years.back();
  // Walks back from the last payment; `i-- > 0` visits n-1 down to 0 and ends at once when there
  // are none.
  for (std::size_t i = year.fees.payments.size(); i-- > 0;) {
    if (year.fees.payments[i].cancelled) continue;
    facts.payment_id = year.payment_ids[i];
    facts.receipt_no = year.fees.payments[i].receipt_no;
    return;
  }
  generation_failed("facts", "no payment this year");
}

// Today's saved class with the longest register, and a class of this evening.
void pick_classes(const CentreShape& shape, const WrittenCentre& written, CentreFacts& facts) {
  const WrittenYear& year = written.years.back();
  // Finds today's session with the longest register. Strict > keeps the earliest saved on a tie.
  for (std::size_t i = 0; i < year.sessions.size(); ++i) {
    const SessionShape& session = year.sessions[i];
    if (session.date != facts.today || static_cast<std::int64_t>(session.marks) <= facts.saved_register)
      continue;
    facts.saved_batch = session.batch;
    facts.saved_session_id = year.session_ids[i];
    facts.saved_register = static_cast<std::int64_t>(session.marks);
  }
  if (facts.saved_register == 0) generation_failed("facts", "no class saved today");
  facts.saved_batch_id = year.batch_ids[static_cast<std::size_t>(facts.saved_batch)];
  const int weekday = weekday_of(facts.today);
  for (std::size_t b = 0; b < shape.batches.size(); ++b) {
    const BatchShape& batch = shape.batches[b];
    // The first batch by index that meets today and starts at or after "12:00", by text
    // comparison.
    if (std::ranges::find(batch.days, weekday) == batch.days.end() || batch.start_time < "12:00") continue;
    facts.later_batch = static_cast<int>(b);
    facts.later_batch_id = year.batch_ids[b];
    return;
  }
  generation_failed("facts", "no class later today");
}

void count_held(const CentreShape& shape, const WrittenCentre& written, CentreFacts& facts) {
  for (const WrittenYear& year : written.years) {
    facts.payments += static_cast<std::int64_t>(year.fees.payments.size());
    for (const PaymentShape& p : year.fees.payments)
      facts.cancelled += p.cancelled ? 1 : 0;
    for (const OpeningShape& o : year.fees.openings)
      (o.covers_to ? facts.imported : facts.carried) += 1;
    facts.sessions += static_cast<std::int64_t>(year.sessions.size());
    for (const SessionShape& s : year.sessions)
      facts.substitutes += s.substitute ? 1 : 0;
    facts.marks += static_cast<std::int64_t>(year.marks);
  }
  const WrittenYear& current = written.years.back();
  facts.payments_this_year = static_cast<std::int64_t>(current.fees.payments.size());
  for (std::size_t s = 0; s < shape.students.size(); ++s) {
    facts.students_owing += current.fees.balances[s] > 0 ? 1 : 0;
    facts.students_overdue += current.fees.overdue[s] > 0 ? 1 : 0;
  }
}

CentreFacts facts_of(const CentreShape& shape, const WrittenCentre& written, std::string today) {
  CentreFacts facts;
  facts.today = std::move(today);
  pick_owing(shape, written, facts);
  pick_payment(written, facts);
  pick_classes(shape, written, facts);
  // Keeps the YYYY-MM prefix of the day that day_in_month returns.
  facts.marked_month = day_in_month(facts.today, -1, 1).substr(0, 7);
  count_held(shape, written, facts);
  return facts;
}

void print_facts(const CentreFacts& f) {
  std::fprintf(stderr,
               "bench centre: %s in %.1f s; %d students (%d gone), %lld payments (%lld this year, %lld "
               "cancelled), %lld carried and %lld imported opening balances, %lld owing now (%lld overdue); "
               "%lld classes held (%lld by a substitute), %lld marks\n",
               f.kept ? "copied from the one an earlier run kept" : "made", f.ready_in_seconds,
               kStudents + kGoneStudents, kGoneStudents, static_cast<long long>(f.payments),
               static_cast<long long>(f.payments_this_year), static_cast<long long>(f.cancelled),
               static_cast<long long>(f.carried), static_cast<long long>(f.imported),
               static_cast<long long>(f.students_owing), static_cast<long long>(f.students_overdue),
               static_cast<long long>(f.sessions), static_cast<long long>(f.substitutes),
               static_cast<long long>(f.marks));
}

}  // namespace

BenchCentre::BenchCentre() {
  const auto began = std::chrono::steady_clock::now();
  // The centre is in Kochi: its days and moments are India's, whatever the zone of the machine.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  // The clock stays fixed at the bench moment for the whole run.
  set_test_clock(kBenchMoment.time_since_epoch().count());
  platform::keep_large_buffers();  // as the program does at start-up
  // mkdtemp replaces XXXXXX in place with a unique, newly created folder name.
  char pattern[] = "/tmp/quorva-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) generation_failed("the temporary folder", "mkdtemp failed");
  root_ = pattern;
  shape_ = make_centre_shape(kCurrentStartYear);
  const CentreCache cache;
  // Generation runs only if no kept copy could be reopened.
  const bool kept = open_kept(cache);
  if (!kept) generate(cache);
  facts_ = facts_of(shape_, written_, today());
  facts_.kept = kept;
  facts_.ready_in_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  print_facts(facts_);
}

std::expected<void, std::string> BenchCentre::start_app() {
  auto config = platform::LinuxPlatformConfig::from_environment();
  config.data_home = root_ / "data";
  config.config_home = root_ / "config";
  app_ = std::make_unique<AppHandle>(std::make_shared<platform::LinuxPlatform>(config));
  if (auto started = app_setup(*app_, nullptr, Workers::Off); !started)
    return std::unexpected(started.error());
  return {};
}

// Restores the kept copy into root_. If the app fails to start or the centre fails to reopen, it
// closes the app and empties the folder so generate starts clean.
bool BenchCentre::open_kept(const CentreCache& cache) {
  std::optional<WrittenCentre> kept = cache.restore(root_);
  if (!kept) return false;
  if (start_app() && reopen_centre(*app_->state(), shape_, *kept)) {
    written_ = std::move(*kept);
    return true;
  }
  app_.reset();
  empty_folder(root_);
  return false;
}

void BenchCentre::generate(const CentreCache& cache) {
  if (auto started = start_app(); !started) generation_failed("start-up", started.error());
  // The phone, WhatsApp, lookup and dashboard writers run after write_centre, using the ids it
  // returns.
  written_ = write_centre(*app_->state(), app_->platform(), shape_);
  write_phones(*app_->state(), written_);
  add_whatsapp_openings(*app_->state(), shape_, written_);
  write_import_lookups(*app_->state(), shape_, written_);
  write_dashboard_rows(*app_->state(), shape_, written_);
  // The copy is taken of the database file alone, so its log must be folded in first.
  std::expected<std::optional<std::int64_t>, DbError> busy;
  {
    auto db = app_->state()->db.lock();
    // With TRUNCATE, the first column is the busy flag: 0 means the log was fully folded into the
    // file. The lock is released as the block ends.
    busy = (**db).one_int("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // A copy is kept only when the checkpoint succeeded and was not blocked.
  if (busy && *busy == 0) cache.keep(root_, written_);
}

BenchCentre::~BenchCentre() {
  // The app is closed first, so its files are shut before the folder is removed.
  app_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

BenchCentre& large_centre() {
  // Built on first call and shared by all benchmarks in the process.
  static BenchCentre centre;
  return centre;
}

void run_commands(benchmark::State& state, std::string_view name, std::span<const std::string> payloads,
                  CommandAnswer::Kind expected) {
  AppHandle& app = large_centre().app();
  std::size_t turn = 0;
  for (auto _ : state) {
    // Payloads are used in turn: with 3 payloads, passes use 0, 1, 2, 0, …. The span must not be
    // empty.
    CommandAnswer answer = answer_call({name, payloads[turn++ % payloads.size()], &app, nullptr});
    if (!answered_as(state, answer, expected)) break;
    benchmark::DoNotOptimize(answer.json.data());
  }
}

void run_command(benchmark::State& state, std::string_view name, std::string_view payload,
                 CommandAnswer::Kind expected) {
  // Wraps the single payload as a one-element span.
  const std::string one[] = {std::string(payload)};
  run_commands(state, name, one, expected);
}

void call_untimed(benchmark::State& state, std::string_view name, std::string_view payload) {
  // Does nothing if setup has already skipped the benchmark. Its own failure also skips it.
  if (state.error_occurred()) return;
  answered_as(state, answer_call({name, payload, &large_centre().app(), nullptr}), CommandAnswer::Kind::Ok);
}

}  // namespace quorva::bench
