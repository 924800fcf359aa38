#pragma once
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "centre_shape.hpp"
#include "centre_writer.hpp"
#include "commands/dispatch.hpp"

// The generated large centre of this run (what it holds: centre_shape.hpp), made once in a temporary
// folder with the owner signed in. The clock stands still on a Monday in the middle of the current
// year, so that batches run, joins are allowed and the figures do not depend on the day of the run.
namespace quorva::bench {

class BenchCentre {
 public:
  BenchCentre();
  ~BenchCentre();
  AppHandle& app() { return *app_; }
  const CentreShape& shape() const { return shape_; }
  const WrittenCentre& written() const { return written_; }
  const WrittenYear& current_year() const { return written_.years.back(); }
  std::int64_t student_id(int student) const {
    return written_.student_ids[static_cast<std::size_t>(student)];
  }
  std::int64_t batch_id(int batch) const { return current_year().batch_ids[static_cast<std::size_t>(batch)]; }
  std::int64_t teacher_id(int teacher) const {
    return written_.teacher_ids[static_cast<std::size_t>(teacher)];
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<AppHandle> app_;
  CentreShape shape_;
  WrittenCentre written_;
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
