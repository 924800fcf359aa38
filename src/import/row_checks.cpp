/*
 * Reads one data row's cells by column key, and splits a list cell into its pieces. RowCells finds
 * the key's position in the column list for its kind and returns the cell at that position, or
 * empty text when the row is shorter.
 */
#include "import/row_checks.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace quorva::import {

std::string_view RowCells::operator[](std::string_view key) const {
  const auto all = columns(kind_);
  const auto found = std::ranges::find(all, key, &ImportColumn::key);
  const auto index = static_cast<std::size_t>(found - all.begin());
  return index < cells_.size() ? std::string_view(cells_[index]) : std::string_view();
}

std::vector<std::string> list_pieces(std::string_view cell) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= cell.size(); ++at) {
    // e.g. "A1; b2//c" gives "A1", "b2" and "c", because the empty piece between the two slashes
    // is dropped.
    if (at == cell.size() || cell[at] == ',' || cell[at] == ';' || cell[at] == '/' || cell[at] == '\n') {
      std::string piece = squash_spaces(cell.substr(start, at - start));
      if (!piece.empty()) pieces.push_back(std::move(piece));
      start = at + 1;
    }
  }
  return pieces;
}

}  // namespace quorva::import
