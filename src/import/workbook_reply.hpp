#pragma once
#include <cstdint>
#include <span>

// What the workbook reader program sends back to the import: the mark when it begins the first sheet,
// then one answer, the rows or the reader's failure. The import checks every byte of it.
namespace quorva::import {

inline constexpr std::uint8_t kFirstSheetMark = 'S';
inline constexpr std::uint8_t kRowsAnswer = 'R';
inline constexpr std::uint8_t kFailureAnswer = 'F';

// The address space the reader may map beyond what it holds at its start: a sheet part of the largest
// size read (kLargestPart), inflated, and its cells fit with room to spare; more costly uploads are
// refused.
inline constexpr std::uint64_t kReaderMemory = 512ull * 1024 * 1024;

// Reads the workbook and sends the mark and the answer on stdout; the reader program's exit status.
[[nodiscard]] int send_workbook_reply(std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
