#pragma once
#include <cstdint>
#include <expected>
#include <vector>

#include "base/errors.hpp"
#include "import/kinds.hpp"

namespace quorva::platform {
class Platform;
}

namespace quorva::import {

// The template workbook of a kind as .xlsx bytes: the kind's sheet with its frozen heading row and
// text-formatted columns, then "How to fill". Built in a memory file, since libxlsxwriter writes only
// to a path; touches neither the database nor any file on disk. Fails with "Couldn't make the
// template: {error}".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AppError> template_workbook(
    platform::Platform& platform, Kind kind);

}  // namespace quorva::import
