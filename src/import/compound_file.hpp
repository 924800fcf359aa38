#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The streams of an OLE2 compound file, the container of an Excel 97-2003 workbook.
namespace quorva::import {

// The content of the stream of this name (compared as the format compares names, ignoring the case of
// ASCII letters) among the root storage's children; nothing when the bytes are no compound file, hold
// no such stream, or its sectors are damaged.
std::optional<std::vector<std::uint8_t>> compound_file_stream(std::span<const std::uint8_t> bytes,
                                                              std::string_view name);

}  // namespace quorva::import
