// The workbook readers in a child process: the reader program (src/reader/) beside the program's own
// executable reads the upload, and only its checked answer comes back. orcus has read some damaged
// files out of bounds: the child keeps that from the program, and its limits bound what any upload
// can cost.
#include <cstdint>

#include "import/sheet_rows_wire.hpp"
#include "import/workbook_reader.hpp"
#include "import/workbook_reply.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"

namespace quorva::import {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 5;  // the sanitizer build runs the readers several times slower
#else
constexpr int kSlowdown = 1;
#endif

// Ten seconds of the reader's own processor time is ten times a 3,000-row preview and well above a
// sheet filled to its last row, however busy the PC; the minute of wall-clock time only stops a reader
// that waits, unless the program closes first (read_workbook's stop). The reader bounds its own memory
// (kReaderMemory).
constexpr platform::ChildLimits kReaderLimits{
    .cpu = std::chrono::seconds(10 * kSlowdown),
    .time = std::chrono::seconds(60 * kSlowdown),
    .output = 256u * 1024 * 1024,
};

constexpr std::string_view kReaderProgram = "quorva-workbook-reader";

std::optional<WorkbookFailure> failure_of(std::uint8_t code) {
  for (const WorkbookFailure failure :
       {WorkbookFailure::CantOpen, WorkbookFailure::NoSheets, WorkbookFailure::SheetUnreadable})
    if (static_cast<std::uint8_t>(failure) == code) return failure;
  return std::nullopt;
}

// The child's answer, when it is whole.
std::optional<std::expected<SheetRows, WorkbookFailure>> answer_of(std::span<const std::uint8_t> answer) {
  if (answer.empty()) return std::nullopt;
  if (answer[0] == kFailureAnswer && answer.size() == 2) {
    if (auto failure = failure_of(answer[1])) return std::unexpected(*failure);
    return std::nullopt;
  }
  if (answer[0] != kRowsAnswer) return std::nullopt;
  if (auto rows = decode_rows(answer.subspan(1))) return std::move(*rows);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> workbook_reader_program(platform::Platform& platform) {
  return platform.installed_program(kReaderProgram);
}

platform::ChildOutcome read_workbook_in_child(platform::Platform& platform,
                                              const std::filesystem::path& reader,
                                              std::span<const std::uint8_t> bytes, std::stop_token stop) {
  // The upload reaches the child in a file held in memory: it never touches a disk.
  auto input = platform.memory_file(bytes);
  if (!input) return {};
  return platform::run_program(reader, (*input)->path(), kReaderLimits, std::move(stop));
}

std::expected<SheetRows, WorkbookFailure> rows_from_child(const platform::ChildOutcome& outcome) {
  std::span<const std::uint8_t> sent = outcome.output;
  const bool sheet_started = !sent.empty() && sent[0] == kFirstSheetMark;
  if (sheet_started) sent = sent.subspan(1);
  if (outcome.end == platform::ChildEnd::Exited && outcome.code == 0)
    if (auto answer = answer_of(sent)) return std::move(*answer);
  if (outcome.end == platform::ChildEnd::Stopped) return std::unexpected(WorkbookFailure::Stopped);
  // A reader stopped at its time is no sign of a damaged file, whatever its format.
  if (outcome.end == platform::ChildEnd::OutOfCpu || outcome.end == platform::ChildEnd::TimedOut)
    return std::unexpected(WorkbookFailure::TooSlow);
  // A crash, too much output, a reader that would not start or a garbled answer: the reader's failure
  // for a file it can't read.
  return std::unexpected(sheet_started ? WorkbookFailure::SheetUnreadable : WorkbookFailure::CantOpen);
}

std::expected<SheetRows, WorkbookFailure> read_workbook(platform::Platform& platform,
                                                        std::span<const std::uint8_t> bytes,
                                                        std::stop_token stop) {
  const auto reader = workbook_reader_program(platform);
  if (!reader) return std::unexpected(WorkbookFailure::CantOpen);
  return rows_from_child(read_workbook_in_child(platform, *reader, bytes, std::move(stop)));
}

}  // namespace quorva::import
