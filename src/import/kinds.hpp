#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The three kinds of import and the columns of each: the one table that the template, the heading
// match of an uploaded file and the preview all work from.
namespace quorva::import {

// What an upload holds.
enum class Kind { Students, Teachers, Balances };

// What a column holds where a date cell would pass for its value: such a cell's text is the date's,
// never the number typed into it.
enum class Holds : std::uint8_t { Anything, Rupees, Class };

// One column of a kind.
struct ImportColumn {
  std::string_view key;                       // the name in the preview and in a row's problems
  std::string_view heading;                   // the template's heading
  std::string_view help;                      // advice on the "How to fill" sheet; may be empty
  std::string_view example;                   // the sample value on the "How to fill" sheet; may be empty
  std::span<const std::string_view> aliases;  // other headings a file may use
  bool required;
  Holds holds = Holds::Anything;
};

// "students", "teachers" or "balances": the kind as the office interface names it.
std::string_view kind_text(Kind kind);
// The kind named by its text, else nothing.
std::optional<Kind> kind_from_text(std::string_view text);
// The columns of the kind, in the order of the template, the preview and the rows.
std::span<const ImportColumn> columns(Kind kind);
// The name of the template's first sheet.
std::string_view sheet_name(Kind kind);
// The file name the template is saved under in Downloads.
std::string_view template_file_name(Kind kind);
// A spreadsheet column heading reduced to a lower-case key ("Fee (₹)" -> "fee"), as headings match.
std::string header_key(std::string_view heading);
// What the rows are called in the "import" audit row: "students", "teachers", "opening balances".
std::string_view audit_word(Kind kind);

}  // namespace quorva::import
