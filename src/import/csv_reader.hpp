#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "import/sheet_rows.hpp"

namespace quorva::import {

// The records of a CSV file as rows, record n being line n: a UTF-8 byte-order mark dropped, bytes
// that are not UTF-8 read as U+FFFD, ";" as the delimiter when the first line holds more of them
// than commas, double-quoted fields, records ending at LF, CR or CRLF, empty lines skipped. The error
// is the reader's own description of what it could not read.
[[nodiscard]] std::expected<SheetRows, std::string> read_csv(std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
