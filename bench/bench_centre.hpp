#pragma once
#include <benchmark/benchmark.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "centre_shape.hpp"
#include "centre_writer.hpp"
#include "dispatch/dispatch.hpp"

// The generated large centre of this run (what it holds: centre_shape.hpp, fee_shape.hpp,
// attendance_shape.hpp), made once in a temporary folder with the owner signed in. The clock stands
// still at noon in Kochi on a Monday in the middle of the current year, so that batches run, joins are
// allowed, the morning's classes are saved and the evening's are still to come, and the figures do
// not depend on the day or the time zone of the run.
namespace quorva::bench {

// What the fee and attendance benchmarks start from, picked from the generated centre. Indexes are
// into the shape's lists; ids are the database's.
struct CentreFacts {
  std::string today;  // "2026-11-16", a Monday
  // A student at the centre who owes the most this year, part of it overdue.
  int owing_student = 0;
  std::int64_t owing_student_id = 0;
  std::int64_t owing_balance = 0;
  std::int64_t owing_overdue = 0;
  // A payment of this year, not cancelled, and its receipt number.
  std::int64_t payment_id = 0;
  std::string receipt_no;
  // A batch whose class today was saved this morning, the session's id, and the students on its
  // register (all enrolled today).
  int saved_batch = 0;
  std::int64_t saved_batch_id = 0;
  std::int64_t saved_session_id = 0;
  std::int64_t saved_register = 0;
  // A batch that meets this evening, not taken yet.
  int later_batch = 0;
  std::int64_t later_batch_id = 0;
  // A whole month of this year with classes held and marked, "YYYY-MM".
  std::string marked_month;
  // What the centre holds.
  std::int64_t students_owing = 0;  // at the centre or not, with a balance this year
  std::int64_t students_overdue = 0;
  std::int64_t payments = 0;  // over the three years, cancelled ones included
  std::int64_t payments_this_year = 0;
  std::int64_t cancelled = 0;
  std::int64_t carried = 0;   // opening balances carried from the year before
  std::int64_t imported = 0;  // opening balances imported from paper
  std::int64_t sessions = 0;
  std::int64_t substitutes = 0;
  std::int64_t marks = 0;
  // How it was made ready: generated, or copied from the one an earlier run of the same program kept.
  bool kept = false;
  double ready_in_seconds = 0;
};

class CentreCache;

class BenchCentre {
 public:
  BenchCentre();
  ~BenchCentre();
  AppHandle& app() { return *app_; }
  const CentreShape& shape() const { return shape_; }
  const WrittenCentre& written() const { return written_; }
  const WrittenYear& current_year() const { return written_.years.back(); }
  const CentreFacts& facts() const { return facts_; }
  std::int64_t student_id(int student) const {
    return written_.student_ids[static_cast<std::size_t>(student)];
  }
  std::int64_t batch_id(int batch) const { return current_year().batch_ids[static_cast<std::size_t>(batch)]; }
  std::int64_t teacher_id(int teacher) const {
    return written_.teacher_ids[static_cast<std::size_t>(teacher)];
  }
  // The folder holding the centre's data and config folders.
  const std::filesystem::path& root() const { return root_; }

 private:
  std::expected<void, std::string> start_app();
  bool open_kept(const CentreCache& cache);
  void generate(const CentreCache& cache);

  std::filesystem::path root_;
  std::unique_ptr<AppHandle> app_;
  CentreShape shape_;
  WrittenCentre written_;
  CentreFacts facts_;
};

// The one generated centre of this run.
BenchCentre& large_centre();

// Runs an office command in the benchmark loop, taking the payloads in turn; an answer of another
// kind than expected fails the benchmark.
void run_commands(benchmark::State& state, std::string_view name, std::span<const std::string> payloads,
                  CommandAnswer::Kind expected = CommandAnswer::Kind::Ok);
void run_command(benchmark::State& state, std::string_view name, std::string_view payload = "{}",
                 CommandAnswer::Kind expected = CommandAnswer::Kind::Ok);
// Runs an office command once, outside the timed loop (to put back what a benchmark changed).
void call_untimed(benchmark::State& state, std::string_view name, std::string_view payload);

}  // namespace quorva::bench
