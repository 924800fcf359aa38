#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Small pure text helpers shared by every module. Text is UTF-8; lengths are in characters
// (Unicode scalar values). None of them fails.
namespace quorva {

// One character of UTF-8 text: its code point and the number of bytes it takes. A byte that does not
// start a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included) is one
// character of its own, with a code point outside Unicode so that it matches no character class.
struct Utf8Char {
  char32_t code;
  std::size_t size;
};

// The character that starts at text[at]; at < text.size().
Utf8Char decode_char(std::string_view text, std::size_t at);

// Calls f(code, bytes) for each character of the text in order; bytes is the character's own text.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_char(text, at);
    f(c.code, text.substr(at, c.size));
    at += c.size;
  }
}

// The number of characters (Unicode scalar values) in UTF-8 text; a malformed byte counts as one.
std::size_t char_count(std::string_view text);
// The longest start of the text that ends on a character boundary and takes at most max_bytes.
std::string_view whole_chars_prefix(std::string_view text, std::size_t max_bytes);
// The text with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD: a web view
// drops a whole string that is not valid UTF-8.
std::string valid_utf8(std::string_view text);
// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);
// The text without white space at either end.
std::string_view trim_white(std::string_view text);
// The text without spaces or tabs at either end, as HTTP and URL parts are read.
std::string_view trim_blanks(std::string_view text);
// The words of the text (split at Unicode white space) joined by single spaces.
std::string squash_spaces(std::string_view text);
// The text with full Unicode lower-casing (language-neutral), as names are compared for sorting.
std::string lower_case(std::string_view text);
// The text with full Unicode upper-casing (language-neutral).
std::string upper_case(std::string_view text);
// The text with A to Z lower-cased and every other byte kept: the folding of SQLite's lower(), so that
// what is compared here matches what a query compares.
std::string lower_ascii(std::string_view text);
// The text with a to z upper-cased and every other byte kept.
std::string upper_ascii(std::string_view text);
// 0 to 9 and nothing else, whatever the locale.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
// True when the text holds a control character (U+0000 to U+001F, U+007F to U+009F).
bool has_control_char(std::string_view text);
// Control characters and < > : " / \ | ? * replaced by spaces.
std::string safe_file_chars(std::string_view text);
// The centre's name made fit to name a file on any system: cleaned as above, without trailing dots
// and spaces, or "Quorva" when nothing is left.
std::string shortcut_base_name(std::string_view centre_name);
// The Windows file name of the centre's desktop shortcut, "{base name}.lnk"; it also names the
// centre's backup folder.
std::string shortcut_file_name(std::string_view centre_name);
// Two lowercase hexadecimal digits per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);
// Every UTF-8 byte but A-Z a-z 0-9 - . _ ~ as %XX (uppercase); spaces as %20.
std::string percent_encode(std::string_view text);
// The ASCII digits of the text, in order.
std::string digits_only(std::string_view text);

}  // namespace quorva
