/*
 * Turns kept sheet rows into bytes and back. encode_rows writes the non-blank count and the row
 * count. For each row it then writes the line and the cells, and each cell as column, span, a
 * flags byte and a length-prefixed text, with every number copied as its raw in-memory bytes.
 * decode_rows reads the same order through Reader, which fails on any field that is cut short. It
 * refuses counts, lines or cells that no collector could have kept, and bytes left over at the
 * end.
 */
#include "import/sheet_rows_wire.hpp"

#include <cstring>
#include <string>

#include "base/text.hpp"
#include "import/workbook_reader.hpp"

namespace quorva::import {
namespace {

class Writer {
 public:
  template <typename T>
  void put(T value) {
    // Copies the value's bytes as they lie in memory; only fixed-size integers are put here.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    out_.insert(out_.end(), raw, raw + sizeof(T));
  }
  void put_text(const std::string& text) {
    // The length prefix lets get_text read exactly the text's bytes back without a terminator.
    put(static_cast<std::uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// The cell's flags byte.
constexpr std::uint8_t kUnreadable = 1;
constexpr std::uint8_t kDate = 2;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  template <typename T>
  std::optional<T> get() {
    // A short read leaves bytes_ untouched and yields nothing, and every caller turns that into a
    // failed decode.
    if (bytes_.size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data(), sizeof(T));
    bytes_ = bytes_.subspan(sizeof(T));
    return value;
  }
  std::optional<std::string> get_text() {
    const auto size = get<std::uint32_t>();
    // e.g. a length of 10 with only 6 bytes left fails.
    if (!size || bytes_.size() < *size) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes_.data()), *size);
    bytes_ = bytes_.subspan(*size);
    return text;
  }
  bool at_end() const { return bytes_.empty(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The most rows a reader keeps: the heading row and one data row past the limit.
constexpr std::uint32_t kMostKeptRows = static_cast<std::uint32_t>(kMaxDataRows) + 2;

std::optional<std::vector<CellRun>> read_cells(Reader& in) {
  const auto count = in.get<std::uint32_t>();
  // A row with no cells is refused, because a collector keeps only rows that hold a value.
  if (!count || *count == 0 || *count > kSheetColumns) return std::nullopt;
  std::vector<CellRun> cells;
  std::uint64_t next = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto col = in.get<std::uint32_t>();
    const auto span = in.get<std::uint32_t>();
    const auto flags = in.get<std::uint8_t>();
    auto text = in.get_text();
    if (!col || !span || !flags || !text) return std::nullopt;
    const std::uint64_t end = std::uint64_t{*col} + *span;
    const bool unreadable = (*flags & kUnreadable) != 0;
    // An unreadable cell has no text; every other cell has some.
    if (*col < next || *span == 0 || end > kSheetColumns || (*flags & ~(kUnreadable | kDate)) != 0 ||
        text->empty() != unreadable || valid_utf8(*text) != *text)
      return std::nullopt;
    next = end;
    cells.push_back(CellRun{*col, *span, std::move(*text), unreadable, (*flags & kDate) != 0});
  }
  return cells;
}

}  // namespace

std::vector<std::uint8_t> encode_rows(const SheetRows& rows) {
  Writer out;
  out.put(rows.non_blank);
  out.put(static_cast<std::uint32_t>(rows.rows.size()));
  for (const SheetRow& row : rows.rows) {
    out.put(row.line);
    out.put(static_cast<std::uint32_t>(row.cells.size()));
    for (const CellRun& run : row.cells) {
      out.put(run.col);
      out.put(run.span);
      out.put(static_cast<std::uint8_t>((run.unreadable ? kUnreadable : 0) | (run.date ? kDate : 0)));
      out.put_text(run.text);
    }
  }
  return out.take();
}

std::optional<SheetRows> decode_rows(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  SheetRows rows;
  const auto non_blank = in.get<std::int64_t>();
  const auto count = in.get<std::uint32_t>();
  // non_blank counts every row, kept or not, so it can't be below the kept count; e.g. 5 non-blank
  // rows with 6 kept fails.
  if (!non_blank || !count || *count > kMostKeptRows || *non_blank < *count) return std::nullopt;
  rows.non_blank = *non_blank;
  std::int64_t last_line = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto line = in.get<std::int64_t>();
    // Lines start at 1 and rise strictly, so a line of 0 or a repeated line fails.
    if (!line || *line <= last_line || *line > kSheetRows) return std::nullopt;
    last_line = *line;
    auto cells = read_cells(in);
    if (!cells) return std::nullopt;
    rows.rows.push_back(SheetRow{*line, std::move(*cells)});
  }
  // Trailing bytes mean the input is not what encode_rows gave.
  if (!in.at_end()) return std::nullopt;
  return rows;
}

}  // namespace quorva::import
