#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "import/sheet_rows.hpp"

// The rows of a sheet as a workbook reader's child process sends them to the import: length-prefixed
// fields in the machine's own byte order, for the reader program of the same build on the same machine.
namespace quorva::import {

// The rows as bytes.
[[nodiscard]] std::vector<std::uint8_t> encode_rows(const SheetRows& rows);
// The rows again, or nothing when the bytes are not exactly what encode_rows gives for rows a reader
// could have kept: whole fields, ascending lines, cells in order without overlaps inside the sheet,
// texts of valid UTF-8.
[[nodiscard]] std::optional<SheetRows> decode_rows(std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
