#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "import/sheet_rows.hpp"

namespace quorva::platform {
class Platform;
struct ChildOutcome;
}  // namespace quorva::platform

// Reading the first sheet of a workbook whatever its format, told by its content: an Excel 97-2003
// file, an Office Open XML workbook, also macro-enabled, or an OpenDocument spreadsheet.
namespace quorva::import {

// Why a workbook gave no rows, in the order the import tests it.
enum class WorkbookFailure {
  CantOpen,         // not a workbook of these formats, damaged, encrypted, or a part too large
  NoSheets,         // a workbook without sheets
  SheetUnreadable,  // the first sheet is damaged, or holds a cell beyond XFD1048576
  TooSlow,          // the reader spent its processor time or ran past its wall-clock time
  Stopped,          // the program is closing: the reader was ended, or never started
};

// The largest uncompressed part of a zipped workbook that is read: a sheet of 3,000 rows is a few
// megabytes, and a part declaring more is refused before it is inflated.
inline constexpr std::uint64_t kLargestPart = 64ull * 1024 * 1024;
// The size of a sheet: Excel's 1,048,576 rows by 16,384 columns (XFD).
inline constexpr std::int64_t kSheetRows = 1'048'576;
inline constexpr std::int64_t kSheetColumns = 16'384;

// Called once when a reader begins the first sheet: a failure after it is the sheet's.
using FirstSheetStarted = std::function<void()>;

// The rows of the workbook's first sheet, read in a child process, the reader program beside the
// program's executable: the libraries' own faults on a damaged file (a crash, a hang, memory without
// end) end the child, never the program, and give the failure the reader gives for a file it can't
// read, as does a reader program that is missing. The upload reaches it in a memory file. A stop
// requested while it reads (the program is closing) ends the child at once.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_workbook(platform::Platform& platform,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      std::stop_token stop = {});
// The reader program, where the platform finds it installed; nothing when it can't tell.
[[nodiscard]] std::optional<std::filesystem::path> workbook_reader_program(platform::Platform& platform);
// The two halves of read_workbook, apart for the fuzzer, which keeps the inputs that end a child.
[[nodiscard]] platform::ChildOutcome read_workbook_in_child(platform::Platform& platform,
                                                            const std::filesystem::path& reader,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::stop_token stop = {});
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> rows_from_child(
    const platform::ChildOutcome& outcome);

// The rows of the workbook's first sheet, read in this process. No library exception leaves.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_workbook_here(
    std::span<const std::uint8_t> bytes, const FirstSheetStarted& started = {});

}  // namespace quorva::import
