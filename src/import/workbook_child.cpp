// The workbook readers in a child process. orcus and freexl read some damaged files out of bounds, and
// freexl builds a dense grid of every sheet's used range: a child keeps both from the program, and
// its limits bound what any upload can cost.
#include <cstdint>

#include "import/sheet_rows_wire.hpp"
#include "import/workbook_reader.hpp"
#include "platform/child_process.hpp"

namespace quorva::import {
namespace {

// What the child sends: the mark when it begins the first sheet, then one answer.
constexpr std::uint8_t kFirstSheetMark = 'S';
constexpr std::uint8_t kRowsAnswer = 'R';
constexpr std::uint8_t kFailureAnswer = 'F';

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 5;  // the sanitizer build runs the readers several times slower
#else
constexpr int kSlowdown = 1;
#endif

// Ten seconds is ten times a 3,000-row preview, and a stray cell in the last row of an .xls (freexl's
// grid of 65,536 by 256 cells, some 270 MB) still fits the memory; more costly uploads are refused.
constexpr platform::ChildLimits kReaderLimits{
    .time = std::chrono::seconds(10 * kSlowdown),
    .memory = 512ull * 1024 * 1024,
    .output = 256u * 1024 * 1024,
};

int read_and_send(platform::Platform& platform, std::span<const std::uint8_t> bytes,
                  const platform::ParentPipe& pipe) {
  const std::uint8_t mark[] = {kFirstSheetMark};
  auto rows = read_workbook_here(platform, bytes, [&] { (void)pipe.send(mark); });
  std::vector<std::uint8_t> answer;
  if (rows) {
    answer = encode_rows(*rows);
    answer.insert(answer.begin(), kRowsAnswer);
  } else {
    answer = {kFailureAnswer, static_cast<std::uint8_t>(rows.error())};
  }
  return pipe.send(answer) ? 0 : 1;
}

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

platform::ChildOutcome read_workbook_in_child(platform::Platform& platform,
                                              std::span<const std::uint8_t> bytes) {
  return platform::run_in_child(
      kReaderLimits, [&](const platform::ParentPipe& pipe) { return read_and_send(platform, bytes, pipe); });
}

std::expected<SheetRows, WorkbookFailure> rows_from_child(const platform::ChildOutcome& outcome) {
  std::span<const std::uint8_t> sent = outcome.output;
  const bool sheet_started = !sent.empty() && sent[0] == kFirstSheetMark;
  if (sheet_started) sent = sent.subspan(1);
  if (outcome.end == platform::ChildEnd::Exited && outcome.code == 0)
    if (auto answer = answer_of(sent)) return std::move(*answer);
  // A crash, a kill at a limit or a garbled answer: the reader's failure for a file it can't read.
  return std::unexpected(sheet_started ? WorkbookFailure::SheetUnreadable : WorkbookFailure::CantOpen);
}

std::expected<SheetRows, WorkbookFailure> read_workbook(platform::Platform& platform,
                                                        std::span<const std::uint8_t> bytes) {
  return rows_from_child(read_workbook_in_child(platform, bytes));
}

}  // namespace quorva::import
