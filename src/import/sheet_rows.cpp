/*
 * Keeps the rows a reader gives that are not blank, numbers them as lines counted from an origin,
 * and counts all of them, keeping cells only up to the heading and one data row past the limit.
 * add_row drops empty runs, sorts the rest and removes overlaps through tidy, and repeats a row
 * for its copies. find looks up a column by binary search over those sorted runs.
 */
#include "import/sheet_rows.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace quorva::import {
namespace {

// The heading row and one data row past the limit: enough to tell a file that is too long.
constexpr std::size_t kKeptRows = static_cast<std::size_t>(kMaxDataRows) + 2;

bool holds_value(const CellRun& run) {
  return run.span > 0 && (!run.text.empty() || run.unreadable);
}

bool is_blank(const std::vector<CellRun>& cells) {
  return std::ranges::all_of(
      cells, [](const CellRun& run) { return !run.unreadable && trim_white(run.text).empty(); });
}

// Cells in column order without overlaps (a damaged file may repeat a column) and without empty texts.
std::vector<CellRun> tidy(std::vector<CellRun> cells) {
  std::erase_if(cells, [](const CellRun& run) { return !holds_value(run); });
  std::ranges::stable_sort(cells, {}, &CellRun::col);
  std::vector<CellRun> out;
  out.reserve(cells.size());
  std::uint64_t next = 0;
  for (CellRun& run : cells) {
    // A run that starts inside the previous one is dropped, so after the stable sort the first of
    // two overlapping runs wins.
    if (run.col < next) continue;
    next = std::uint64_t{run.col} + run.span;
    run.text = run.unreadable ? std::string() : valid_utf8(run.text);
    out.push_back(std::move(run));
  }
  return out;
}

}  // namespace

const CellRun* SheetRow::find(std::uint32_t col) const {
  auto it = std::ranges::upper_bound(cells, col, {}, &CellRun::col);
  if (it == cells.begin()) return nullptr;
  --it;
  // e.g. a run at column 2 with span 3 covers columns 2 to 4; for column 5, upper_bound lands past
  // it and this returns nothing.
  if (std::uint64_t{it->col} + it->span <= col) return nullptr;
  return &*it;
}

std::string_view SheetRow::at(std::uint32_t col) const {
  const CellRun* run = find(col);
  return run ? std::string_view(run->text) : std::string_view();
}

bool RowCollector::keeps_another() const {
  return rows_.rows.size() < kKeptRows;
}

void RowCollector::count_row(std::int64_t index) {
  if (!origin_) origin_ = index;
  ++rows_.non_blank;
}

void RowCollector::add_row(std::int64_t index, std::vector<CellRun> cells, std::int64_t copies) {
  if (copies < 1) return;
  if (std::ranges::none_of(cells, holds_value)) return;
  // The origin is set by the first row that holds any value, even one that turns out blank below.
  if (!origin_) origin_ = index;
  if (is_blank(cells)) return;
  rows_.non_blank += copies;
  // e.g. with 3000 rows already kept and 5 copies, room is 2, so 2 rows are kept and all 5 are
  // counted.
  const std::size_t room = kKeptRows - std::min(kKeptRows, rows_.rows.size());
  const auto kept =
      static_cast<std::int64_t>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(copies)));
  if (kept == 0) return;
  const std::size_t first = rows_.rows.size();
  rows_.rows.push_back(SheetRow{index - *origin_ + 1, tidy(std::move(cells))});
  for (std::int64_t copy = 1; copy < kept; ++copy) {
    SheetRow again = rows_.rows[first];
    again.line += copy;
    rows_.rows.push_back(std::move(again));
  }
}

}  // namespace quorva::import
