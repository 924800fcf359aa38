/*
 * Tests the byte format that carries a reader's rows out of its child process, and how the import
 * turns each way that child can end into rows or a failure. two_rows is the fixed sample:
 * encode_rows and decode_rows must round-trip it, and decode_rows must refuse bytes that break its
 * rules. rows_from_child is fed a ChildOutcome whose output is built from tagged encodings and a
 * one-byte sheet mark. The small helpers only build, patch and compare byte vectors and rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/sheet_rows_wire.hpp"
#include "import/workbook_reader.hpp"
#include "platform/child_process.hpp"

namespace quorva::test {
namespace {

using import::CellRun;
using import::SheetRow;
using import::SheetRows;
using import::WorkbookFailure;
using platform::ChildEnd;
using Bytes = std::vector<std::uint8_t>;

SheetRows two_rows() {
  return SheetRows{{SheetRow{1, {CellRun{0, 1, "Name"}, CellRun{2, 3, "Class"}}},
                    SheetRow{4,
                             {CellRun{1, 1, "അനഘ"}, CellRun{2, 1, "", true, true},
                              CellRun{3, 1, "2026-06-05", false, true}}}},
                   7};
}

// Prepends the one-byte answer tag that rows_from_child reads first: 'R' for rows, 'F' for a
// failure code.
Bytes with_tag(std::uint8_t tag, Bytes bytes) {
  bytes.insert(bytes.begin(), tag);
  return bytes;
}

// The rows with the first cell's flags byte set as given: after the counts of rows and the first row's
// line and cells, and that cell's column and span.
Bytes flagged(Bytes rows, std::uint8_t flags) {
  // Offset 8 + 4 + 8 + 4 + 4 + 4 = 32 is the first cell's flags byte. at() throws on an encoding
  // too short to hold it, rather than writing past its end.
  rows.at(8 + 4 + 8 + 4 + 4 + 4) = flags;
  return rows;
}

Bytes appended(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sizes are compared first, so the loops below never index past the shorter side. Each cell is
// compared field by field.
bool same(const SheetRows& a, const SheetRows& b) {
  if (a.non_blank != b.non_blank || a.rows.size() != b.rows.size()) return false;
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].line != b.rows[r].line || a.rows[r].cells.size() != b.rows[r].cells.size()) return false;
    for (std::size_t c = 0; c < a.rows[r].cells.size(); ++c) {
      const CellRun &x = a.rows[r].cells[c], &y = b.rows[r].cells[c];
      if (x.col != y.col || x.span != y.span || x.text != y.text || x.unreadable != y.unreadable ||
          x.date != y.date)
        return false;
    }
  }
  return true;
}

TEST(SheetRowsWire, RoundTripsAndRefusesWhatNoReaderKeeps) {
  const Bytes good = import::encode_rows(two_rows());
  auto back = import::decode_rows(good);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(same(*back, two_rows()));
  // Flags value 2 must decode as the date flag. Value 4 below is a flag no reader sets, and it
  // must be refused.
  const auto dated = import::decode_rows(flagged(good, 2));
  ASSERT_TRUE(dated.has_value());
  EXPECT_TRUE(dated->rows[0].cells[0].date);

  // Each bad case starts from two_rows, changes one field and encodes the result. The encoder
  // writes these bytes as given, so only the decoder's own checks can refuse them.
  auto encoded = [](void (*change)(SheetRows&)) {
    SheetRows rows = two_rows();
    change(rows);
    return import::encode_rows(rows);
  };
  const struct {
    const char* name;
    Bytes bytes;
  } kBad[] = {
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"a byte too many", appended(good, {0})},
      {"empty", {}},
      {"overlapping cells", encoded([](SheetRows& r) { r.rows[0].cells[1].col = 0; })},
      {"a cell beyond column XFD", encoded([](SheetRows& r) { r.rows[0].cells[1].span = 16383; })},
      {"an empty text", encoded([](SheetRows& r) { r.rows[1].cells[0].text.clear(); })},
      {"an unreadable cell with a text", encoded([](SheetRows& r) { r.rows[1].cells[1].text = "x"; })},
      {"text that is not UTF-8", encoded([](SheetRows& r) { r.rows[1].cells[0].text = "\xFF"; })},
      {"a flag no reader sets", flagged(good, 4)},
      {"lines out of order", encoded([](SheetRows& r) { r.rows[1].line = 1; })},
      {"fewer rows counted than kept", encoded([](SheetRows& r) { r.non_blank = 1; })},
  };
  // Every case must fail to decode; none may yield partial rows.
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(import::decode_rows(c.bytes).has_value());
  }
}

// What the import makes of every way the reader's child can end: its answer only when it left
// normally and whole; a reader stopped at its time took too long, and one ended as the program closes
// was stopped, wherever it was; else the reader's failure for a file it can't read, which depends on
// whether the child had begun the first sheet.
TEST(WorkbookChild, HowTheChildEndedDecidesTheFailure) {
  // 'S' marks that the child has begun the first sheet. After it, a garbled answer or a crash
  // counts as SheetUnreadable. Without it, the same endings count as CantOpen.
  const Bytes rows = with_tag('R', import::encode_rows(two_rows()));
  const Bytes mark = {'S'};
  const struct {
    const char* name;
    ChildEnd end;
    int code;
    Bytes output;
    std::optional<WorkbookFailure> failure;  // none: the rows
  } kCases[] = {
      {"rows", ChildEnd::Exited, 0, rows, std::nullopt},
      {"rows after the mark", ChildEnd::Exited, 0, appended(mark, rows), std::nullopt},
      {"the reader's own failure", ChildEnd::Exited, 0, {'F', 1}, WorkbookFailure::NoSheets},
      {"a failure no reader gives", ChildEnd::Exited, 0, {'F', 9}, WorkbookFailure::CantOpen},
      {"a garbled answer in the sheet", ChildEnd::Exited, 0, appended(mark, {'R', 1, 2}),
       WorkbookFailure::SheetUnreadable},
      {"no answer", ChildEnd::Exited, 0, {}, WorkbookFailure::CantOpen},
      {"a sanitizer's exit after the answer", ChildEnd::Exited, 1, rows, WorkbookFailure::CantOpen},
      {"a crash while opening", ChildEnd::Killed, 11, {}, WorkbookFailure::CantOpen},
      {"a crash in the sheet", ChildEnd::Killed, 11, mark, WorkbookFailure::SheetUnreadable},
      {"past the processor time while opening", ChildEnd::OutOfCpu, 0, {}, WorkbookFailure::TooSlow},
      {"past the processor time in the sheet", ChildEnd::OutOfCpu, 0, mark, WorkbookFailure::TooSlow},
      {"past the time limit while opening", ChildEnd::TimedOut, 0, {}, WorkbookFailure::TooSlow},
      {"past the time limit in the sheet", ChildEnd::TimedOut, 0, mark, WorkbookFailure::TooSlow},
      {"ended as the program closes", ChildEnd::Stopped, 0, mark, WorkbookFailure::Stopped},
      {"too much output", ChildEnd::TooMuchOutput, 0, rows, WorkbookFailure::CantOpen},
      {"a reader program that never started", ChildEnd::NotStarted, 0, {}, WorkbookFailure::CantOpen},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The outcome pairs how the child ended, its exit code or signal, and everything it wrote.
    // Rows are accepted only for a normal exit with code 0.
    auto got = import::rows_from_child(platform::ChildOutcome{c.end, c.code, c.output});
    // An empty expected failure means the decoded rows must match two_rows exactly.
    if (!c.failure) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(same(*got, two_rows()));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.failure);
    }
  }
}

}  // namespace
}  // namespace quorva::test
