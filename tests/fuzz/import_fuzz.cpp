// Fuzzing of the upload readers: LLVMFuzzerTestOneInput for a libFuzzer build, and a driver of its own
// for g++'s sanitizer build (Debian's clang hides libstdc++'s std::expected). The driver runs the
// fixtures, then seeded flips, cuts and splices of them for the seconds given; each input is written
// to last-input.bin before it runs, so that a crash leaves it behind for a table row. The workbook
// readers run in a child process, as in the program: an input that ends the child badly (a sanitizer
// report, a signal, the time or memory limit) is no crash of the program but is kept in
// child-ends/ with the way it ended, to be looked at.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/upload.hpp"
#include "import/import.hpp"
#include "import/workbook_reader.hpp"
#include "platform/child_process.hpp"
#include "platform/platform_linux.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace quorva;

constexpr long kRssCapKb = 2L * 1024 * 1024;
constexpr import::Kind kKinds[] = {import::Kind::Students, import::Kind::Teachers, import::Kind::Balances};

platform::Platform& the_platform() {
  static platform::LinuxPlatform platform(platform::LinuxPlatformConfig::from_environment());
  return platform;
}

long child_ends = 0;

// The reader program the import starts, beside this harness.
const std::filesystem::path& reader() {
  static const std::filesystem::path path =
      import::workbook_reader_program(the_platform()).value_or("quorva-workbook-reader");
  return path;
}

std::string end_name(const platform::ChildOutcome& outcome) {
  switch (outcome.end) {
    case platform::ChildEnd::Exited:
      return "exit-" + std::to_string(outcome.code);
    case platform::ChildEnd::Killed:
      return "signal-" + std::to_string(outcome.code);
    case platform::ChildEnd::OutOfCpu:
      return "cpu";
    case platform::ChildEnd::TimedOut:
      return "timeout";
    case platform::ChildEnd::Stopped:
      return "stopped";
    case platform::ChildEnd::TooMuchOutput:
      return "output";
    case platform::ChildEnd::NotStarted:
      return "not-started";
    case platform::ChildEnd::Lost:
      break;
  }
  return "lost";
}

void keep_child_end(const platform::ChildOutcome& outcome, std::span<const std::uint8_t> bytes) {
  ++child_ends;
  std::filesystem::create_directories("child-ends");
  const auto name = "child-ends/" + end_name(outcome) + "-" +
                    std::to_string(std::hash<std::string_view>{}(
                        {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) +
                    ".bin";
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void read_every_way(std::span<const std::uint8_t> bytes) {
  // The content, not the name, picks the workbook reader, and the kind only matters after the rows
  // are read: one workbook read in a child, then the whole upload once through the program's path.
  const platform::ChildOutcome outcome = import::read_workbook_in_child(the_platform(), reader(), bytes);
  if (outcome.end != platform::ChildEnd::Exited || outcome.code != 0) keep_child_end(outcome, bytes);
  (void)import::rows_from_child(outcome);
  (void)import::read_upload(the_platform(), import::Kind::Students, "f.xlsx", bytes);
  for (const import::Kind kind : kKinds)
    (void)import::read_upload(the_platform(), kind, "f.csv", bytes);
  const std::string text(bytes.begin(), bytes.end());
  (void)decode_upload(text);
  (void)decode_upload("data:text/csv;base64," + text);
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

Bytes mutated(const std::vector<Bytes>& seeds, std::mt19937_64& random) {
  Bytes out = seeds[random() % seeds.size()];
  if (out.empty()) return out;
  switch (random() % 3) {
    case 0:  // flips
      for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i)
        out[random() % out.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      break;
    case 1:  // a cut
      out.resize(random() % out.size());
      break;
    default: {  // a splice with another seed
      const Bytes& other = seeds[random() % seeds.size()];
      out.resize(random() % out.size());
      if (!other.empty())
        out.insert(out.end(), other.begin() + static_cast<long>(random() % other.size()), other.end());
    }
  }
  return out;
}

bool over_rss_cap() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss > kRssCapKb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_every_way({data, size});
  return 0;
}

#ifndef QUORVA_LIBFUZZER
// import_fuzz <seconds> <seed> <fixture or folder of fixtures>...
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <seconds> <seed> <fixture or folder>...\n", argv[0]);
    return 2;
  }
  std::vector<Bytes> seeds;
  for (int i = 3; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i])) {
      seeds.push_back(read_all(argv[i]));
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file()) seeds.push_back(read_all(entry.path()));
  }
  if (seeds.empty()) return 2;
  if (!std::filesystem::exists(reader())) {
    std::fprintf(stderr, "no reader program at %s\n", reader().c_str());
    return 2;
  }
  const auto budget = std::chrono::seconds(std::atol(argv[1]));
  const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 random(seed);
  const auto until = std::chrono::steady_clock::now() + budget;
  long runs = 0;
  for (const Bytes& fixture : seeds)
    read_every_way(fixture);
  while (std::chrono::steady_clock::now() < until) {
    const Bytes input = mutated(seeds, random);
    std::ofstream("last-input.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    read_every_way(input);
    ++runs;
    if (over_rss_cap()) {
      std::fprintf(stderr, "over 2 GB of memory after run %ld (seed %llu)\n", runs,
                   static_cast<unsigned long long>(seed));
      return 1;
    }
  }
  std::fprintf(stderr, "%ld runs from seed %llu, no crash; %ld inputs ended a reader's child (child-ends/)\n",
               runs, static_cast<unsigned long long>(seed), child_ends);
  return 0;
}
#endif
