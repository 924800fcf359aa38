// Excel 97-2003 workbooks (BIFF8), read record by record from the compound file's Workbook stream by a
// reader of our own: freexl 1.0.6 refuses a whole file at an empty shared string (LibreOffice writes
// them), gives formula cells no value, and can't say which cells it left out.
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>

#include "import/cell_text.hpp"
#include "import/compound_file.hpp"
#include "import/sheet_cells.hpp"
#include "import/workbook_formats.hpp"

namespace quorva::import {
namespace {

enum RecordType : std::uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kFormat = 0x041E,
  kBof = 0x0809,
};

// The records that hold a cell. Those of Excel's versions before 97 (and the formula records of 3
// and 4) are cells this reader doesn't know, found in a sheet that says it is of 97 or later.
constexpr std::uint16_t kCells[] = {kNumber,  kRk,      kMulRk, kLabelSst, kLabel, kRString,
                                    kBoolErr, kFormula, kBlank, kMulBlank, 0x0001, 0x0002,
                                    0x0003,   0x0004,   0x0005, 0x0206,    0x0406};

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsKind = 0x0005;

struct ErrorText {
  std::uint8_t code;
  std::string_view text;
};
constexpr ErrorText kErrors[] = {{0x00, "#NULL!"}, {0x07, "#DIV/0!"},      {0x0F, "#VALUE!"},
                                 {0x17, "#REF!"},  {0x1D, "#NAME?"},       {0x24, "#NUM!"},
                                 {0x2A, "#N/A"},   {0x2B, "#GETTING_DATA"}};

// Damage inside the workbook's globals, before the first sheet.
struct BadWorkbook {};

std::optional<std::string_view> error_text(std::uint8_t code) {
  for (const ErrorText& error : kErrors)
    if (error.code == code) return error.text;
  return std::nullopt;
}

// A record's bytes, read with bounds checks: a record too short for what it must hold is damage of
// the kind given.
template <typename Damage>
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t u8(std::size_t at) const { return data_[check(at, 1)]; }
  std::uint16_t u16(std::size_t at) const {
    check(at, 2);
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) | std::uint32_t{u16(at + 2)} << 16; }
  double f64(std::size_t at) const {
    return std::bit_cast<double>(std::uint64_t{u32(at)} | std::uint64_t{u32(at + 4)} << 32);
  }
  std::size_t size() const { return data_.size(); }

 private:
  std::size_t check(std::size_t at, std::size_t size) const {
    if (at + size > data_.size()) throw Damage{};
    return at;
  }
  std::span<const std::uint8_t> data_;
};

struct Record {
  std::uint16_t type;
  std::span<const std::uint8_t> data;
};

class Records {
 public:
  explicit Records(std::span<const std::uint8_t> stream, std::size_t at = 0) : stream_(stream), at_(at) {}

  // The next record, or nothing at the end of the stream or of its whole records.
  std::optional<Record> next() {
    if (at_ + 4 > stream_.size()) return std::nullopt;
    const auto type = static_cast<std::uint16_t>(stream_[at_] | stream_[at_ + 1] << 8);
    const std::size_t size = stream_[at_ + 2] | stream_[at_ + 3] << 8;
    if (at_ + 4 + size > stream_.size()) return std::nullopt;
    Record record{type, stream_.subspan(at_ + 4, size)};
    at_ += 4 + size;
    return record;
  }

  // The record's data and that of the CONTINUE records right after it, which carry on long texts.
  std::vector<std::span<const std::uint8_t>> with_continues(const Record& first) {
    std::vector<std::span<const std::uint8_t>> pieces = {first.data};
    for (Records ahead = *this;;) {
      const auto record = ahead.next();
      if (!record || record->type != kContinue) break;
      pieces.push_back(record->data);
      *this = ahead;
    }
    return pieces;
  }

 private:
  std::span<const std::uint8_t> stream_;
  std::size_t at_;
};

// Reads across a record and its CONTINUE records. The characters of a text that run on into the
// next record begin there with a fresh flags byte that says how they are stored.
template <typename Damage>
class Pieces {
 public:
  explicit Pieces(std::vector<std::span<const std::uint8_t>> pieces) : pieces_(std::move(pieces)) {}

  bool at_end() {
    while (piece_ < pieces_.size() && at_ == pieces_[piece_].size())
      next_piece();
    return piece_ == pieces_.size();
  }
  std::uint8_t u8() {
    if (at_end()) throw Damage{};
    return pieces_[piece_][at_++];
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
  std::uint32_t u32() { return u16() | std::uint32_t{u16()} << 16; }
  void skip(std::uint64_t count) {
    while (count > 0) {
      if (at_end()) throw Damage{};
      const std::size_t step = std::min<std::uint64_t>(count, pieces_[piece_].size() - at_);
      at_ += step;
      count -= step;
    }
  }
  // count characters, one byte each (Latin-1) or two (UTF-16), as UTF-8.
  std::string chars(std::size_t count, bool wide) {
    std::u16string units;
    units.reserve(count);
    while (units.size() < count) {
      if (at_ == current_size()) {
        next_piece();
        if (piece_ == pieces_.size()) throw Damage{};
        wide = (u8() & 1) != 0;
      }
      units.push_back(wide ? u16() : u8());
    }
    std::string out;
    icu::UnicodeString(false, units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(out);
    return out;
  }
  // A text as cells and formats hold it: its length, a flags byte, then the characters; a shared
  // string may also carry formatting runs and phonetic data after them.
  std::string text() {
    const std::uint16_t count = u16();
    const std::uint8_t flags = u8();
    const std::uint16_t runs = (flags & 0x08) != 0 ? u16() : 0;
    const std::uint32_t extra = (flags & 0x04) != 0 ? u32() : 0;
    std::string out = chars(count, (flags & 0x01) != 0);
    skip(std::uint64_t{runs} * 4 + extra);
    return out;
  }

 private:
  std::size_t current_size() const { return piece_ < pieces_.size() ? pieces_[piece_].size() : 0; }
  void next_piece() {
    ++piece_;
    at_ = 0;
  }

  std::vector<std::span<const std::uint8_t>> pieces_;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

// What the sheet's cells need from the workbook's globals.
struct Globals {
  DateSystem dates = DateSystem::From1900;
  std::vector<std::string> shared;
  std::vector<bool> date_formats;
  std::optional<std::uint32_t> first_sheet;  // where its records begin in the stream
};

std::vector<std::string> read_shared_strings(Records& records, const Record& sst) {
  Pieces<BadWorkbook> in(records.with_continues(sst));
  in.u32();  // how many cells use them
  const std::uint32_t count = in.u32();
  std::vector<std::string> shared;
  shared.reserve(std::min<std::uint32_t>(count, 65536));
  while (shared.size() < count && !in.at_end())
    shared.push_back(in.text());
  return shared;
}

std::expected<Globals, WorkbookFailure> read_globals(std::span<const std::uint8_t> stream) {
  Records records(stream);
  const auto bof = records.next();
  if (!bof || bof->type != kBof) return std::unexpected(WorkbookFailure::CantOpen);
  const Fields<BadWorkbook> head(bof->data);
  if (head.size() < 4 || head.u16(0) != kBiff8 || head.u16(2) != kGlobalsKind)
    return std::unexpected(WorkbookFailure::CantOpen);
  Globals globals;
  OwnFormats own_formats;
  std::vector<std::uint16_t> cell_formats;
  for (;;) {
    const auto record = records.next();
    if (!record) return std::unexpected(WorkbookFailure::CantOpen);  // cut short
    const Fields<BadWorkbook> fields(record->data);
    if (record->type == kEof) break;
    if (record->type == kFilePass) return std::unexpected(WorkbookFailure::CantOpen);  // a password
    if (record->type == kDateMode)
      globals.dates = fields.u16(0) != 0 ? DateSystem::From1904 : DateSystem::From1900;
    if (record->type == kXf) cell_formats.push_back(fields.u16(2));
    if (record->type == kBoundSheet && !globals.first_sheet) globals.first_sheet = fields.u32(0);
    if (record->type == kSst) globals.shared = read_shared_strings(records, *record);
    if (record->type == kFormat) {
      Pieces<BadWorkbook> in({record->data});
      const std::uint16_t id = in.u16();
      own_formats[id] = code_shows_date(in.text());
    }
  }
  for (const std::uint16_t id : cell_formats)
    globals.date_formats.push_back(is_date_format(id, own_formats));
  return globals;
}

double rk_number(std::uint32_t rk) {
  double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                  : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  if ((rk & 0x01) != 0) value /= 100;
  return value;
}

// The first sheet's records: its cells, and formula results where they stand.
class SheetReader {
 public:
  SheetReader(Records records, SheetCells& cells) : records_(records), cells_(cells) {}

  void read() {
    int depth = 1;  // charts inside the sheet bring records of their own, between a BOF and an EOF
    while (depth > 0) {
      const auto record = records_.next();
      if (!record) throw SheetError{};  // the sheet is cut short
      if (record->type == kBof) ++depth;
      if (record->type == kEof) --depth;
      if (depth == 1) take(*record);
    }
    end_formula_text();
  }

 private:
  using In = Fields<SheetError>;

  void take(const Record& record) {
    if (record.type == kString) return formula_text(record);
    if (std::ranges::find(kCells, record.type) == std::end(kCells)) return;
    end_formula_text();  // a formula's text comes before the next cell, or not at all
    const In in(record.data);
    switch (record.type) {
      case kNumber:
        return cells_.add_number(in.u16(0), in.u16(2), in.f64(6), in.u16(4));
      case kRk:
        return cells_.add_number(in.u16(0), in.u16(2), rk_number(in.u32(6)), in.u16(4));
      case kMulRk:
        return multiple_rk(in);
      case kLabelSst:
        return cells_.add_shared(in.u16(0), in.u16(2), in.u32(6));
      case kLabel:
      case kRString:
        return label(record, in);
      case kBoolErr:
        return bool_or_error(in);
      case kFormula:
        return formula(in);
      case kBlank:
      case kMulBlank:
        return;
      default:
        cells_.add_unreadable(in.u16(0), in.u16(2));  // a cell of an older version
    }
  }

  void formula_text(const Record& record) {
    if (!text_formula_) return;
    Pieces<SheetError> in(records_.with_continues(record));
    cells_.add_text(text_formula_->row, text_formula_->col, in.text());
    text_formula_.reset();
  }

  void end_formula_text() {
    if (text_formula_) cells_.add_unreadable(text_formula_->row, text_formula_->col);
    text_formula_.reset();
  }

  void multiple_rk(const In& in) {
    if (in.size() < 6 || (in.size() - 6) % 6 != 0) throw SheetError{};
    const std::size_t count = (in.size() - 6) / 6;
    const std::uint16_t row = in.u16(0);
    const std::uint16_t first = in.u16(2);
    if (in.u16(in.size() - 2) + 1u != first + count) throw SheetError{};
    for (std::size_t i = 0; i < count; ++i)
      cells_.add_number(row, first + static_cast<std::int64_t>(i), rk_number(in.u32(4 + 6 * i + 2)),
                        in.u16(4 + 6 * i));
  }

  void label(const Record& record, const In& in) {
    Pieces<SheetError> text(records_.with_continues(record));
    text.skip(6);
    cells_.add_text(in.u16(0), in.u16(2), text.text());
  }

  void bool_or_error(const In& in) {
    const std::uint8_t value = in.u8(6);
    if (in.u8(7) == 0) return cells_.add_bool(in.u16(0), in.u16(2), value != 0);
    error(in.u16(0), in.u16(2), value);
  }

  void error(std::uint16_t row, std::uint16_t col, std::uint8_t code) {
    if (const auto text = error_text(code)) return cells_.add_text(row, col, std::string(*text));
    cells_.add_unreadable(row, col);
  }

  // The value a formula had when the file was saved: a number, or a kind and a value marked by two
  // 0xFF bytes at its end; a text comes in the STRING record that follows.
  void formula(const In& in) {
    const std::uint16_t row = in.u16(0);
    const std::uint16_t col = in.u16(2);
    if (in.u16(12) != 0xFFFF) return cells_.add_number(row, col, in.f64(6), in.u16(4));
    switch (in.u8(6)) {
      case 0:
        text_formula_ = Place{row, col};
        return;
      case 1:
        return cells_.add_bool(row, col, in.u8(8) != 0);
      case 2:
        return error(row, col, in.u8(8));
      case 3:
        return;  // an empty text
      default:
        cells_.add_unreadable(row, col);
    }
  }

  struct Place {
    std::uint16_t row;
    std::uint16_t col;
  };

  Records records_;
  SheetCells& cells_;
  std::optional<Place> text_formula_;
};

}  // namespace

std::expected<SheetRows, WorkbookFailure> read_xls(std::span<const std::uint8_t> bytes,
                                                   const FirstSheetStarted& started) {
  const auto stream = compound_file_stream(bytes, "Workbook");
  if (!stream) return std::unexpected(WorkbookFailure::CantOpen);
  std::expected<Globals, WorkbookFailure> globals = std::unexpected(WorkbookFailure::CantOpen);
  try {
    globals = read_globals(*stream);
  } catch (const BadWorkbook&) {
    return std::unexpected(WorkbookFailure::CantOpen);
  }
  if (!globals) return std::unexpected(globals.error());
  if (!globals->first_sheet) return std::unexpected(WorkbookFailure::NoSheets);
  if (started) started();
  try {
    Records records(*stream, *globals->first_sheet);
    const auto bof = records.next();
    if (!bof || bof->type != kBof) return std::unexpected(WorkbookFailure::SheetUnreadable);
    SheetCells cells;
    SheetReader(records, cells).read();
    return cells.rows(globals->shared, globals->date_formats, globals->dates);
  } catch (const SheetError&) {
    return std::unexpected(WorkbookFailure::SheetUnreadable);
  }
}

}  // namespace quorva::import
