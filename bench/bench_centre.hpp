#pragma once
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "app.hpp"

// A generated large centre, made once per benchmark run in a temporary folder: the centre set up,
// an owner signed in, 60 teachers (with photos), 60 office staff, and in the current year 150 batches
// and 3,000 students, each in two batches.
namespace quorva::bench {

inline constexpr int kTeachers = 60;
inline constexpr int kStaff = 60;
inline constexpr int kBatches = 150;
inline constexpr int kStudents = 3000;

class BenchCentre {
 public:
  BenchCentre();
  ~BenchCentre();
  AppHandle& app() { return *app_; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<AppHandle> app_;
};

// The one generated centre of this run.
BenchCentre& large_centre();

// Runs an office command with the payload in the benchmark loop; an error answer fails the benchmark.
void run_command(benchmark::State& state, std::string_view name, std::string_view payload = "{}");

}  // namespace quorva::bench
