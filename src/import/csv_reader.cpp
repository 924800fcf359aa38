#include "import/csv_reader.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace quorva::import {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The delimiter by the first line alone, quotes not considered.
char delimiter_of(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  const auto semicolons = std::ranges::count(first, ';');
  const auto commas = std::ranges::count(first, ',');
  return semicolons > commas ? ';' : ',';
}

// The physical line (from 1) on which the byte at `at` stands; a CRLF is one line break.
std::int64_t line_of(std::string_view text, std::size_t at) {
  std::int64_t line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Reads the records of the text one by one; fields are taken as written, their quotes removed.
class CsvParser {
 public:
  CsvParser(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  std::expected<SheetRows, std::string> read() {
    RowCollector rows(0);
    std::int64_t record = 0;
    while (at_ < text_.size()) {
      if (at_line_end()) {  // an empty line gives no record
        skip_line_end();
        continue;
      }
      auto fields = read_record();
      if (!fields) return std::unexpected(fields.error());
      rows.add_row(record++, std::move(*fields));
    }
    return rows.take();
  }

 private:
  bool at_line_end() const { return text_[at_] == '\n' || text_[at_] == '\r'; }

  void skip_line_end() {
    if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
    ++at_;
  }

  // One record from at_ to the end of its line (past line ends inside quotes), which it consumes.
  std::expected<std::vector<CellRun>, std::string> read_record() {
    std::vector<CellRun> fields;
    std::uint32_t col = 0;
    for (;;) {
      std::string field;
      if (at_ < text_.size() && text_[at_] == '"') {
        if (auto quoted = read_quoted(field); !quoted) return std::unexpected(quoted.error());
      }
      while (at_ < text_.size() && text_[at_] != delimiter_ && !at_line_end())
        field.push_back(text_[at_++]);  // text after a closing quote, or an unquoted field
      if (!field.empty()) fields.push_back(CellRun{col, 1, std::move(field)});
      if (at_ < text_.size() && text_[at_] == delimiter_) {
        ++at_;
        if (col == UINT32_MAX) return std::unexpected("a line has too many fields");
        ++col;
        continue;
      }
      if (at_ < text_.size()) skip_line_end();
      return fields;
    }
  }

  // A quoted field at at_, up to its closing quote; "" inside stands for one quote.
  std::expected<void, std::string> read_quoted(std::string& field) {
    const std::size_t opened = at_++;
    for (;;) {
      const std::size_t quote = text_.find('"', at_);
      if (quote == std::string_view::npos) {
        return std::unexpected("the quoted field that starts on line " +
                               std::to_string(line_of(text_, opened)) + " has no closing quote");
      }
      field.append(text_.substr(at_, quote - at_));
      at_ = quote + 1;
      if (at_ < text_.size() && text_[at_] == '"') {
        field.push_back('"');
        ++at_;
        continue;
      }
      return {};
    }
  }

  std::string_view text_;
  char delimiter_;
  std::size_t at_ = 0;
};

}  // namespace

std::expected<SheetRows, std::string> read_csv(std::span<const std::uint8_t> bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
  const std::string text = valid_utf8(raw);
  return CsvParser(text, delimiter_of(text)).read();
}

}  // namespace quorva::import
