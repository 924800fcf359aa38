/*
 * UTF-8 and ASCII text helpers, nearly all built on decode_char, which reads one character at a
 * time and turns each byte of a bad sequence into one character on its own, so every scan moves
 * forward by at least one byte. for_each_char and the counting, trimming and prefix functions all
 * walk the text through it, so they agree on character boundaries. The cleaning functions chain
 * together: shortcut_base_name runs safe_file_chars, then squash_spaces, then drops trailing dots
 * and spaces. lower_case and upper_case use ICU's root locale, while lower_ascii and upper_ascii
 * change only A to Z or a to z.
 */
#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>

namespace quorva {
namespace {

// One past U+10FFFF; valid_utf8 tests for exactly this value to find the bytes it replaces.
constexpr char32_t kMalformed = 0x110000;

// The default bounds accept any continuation byte; decode_char narrows them for a sequence's
// second byte.
bool is_continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

}  // namespace

// Example: bytes C3 A9 give ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = U+00E9, size 2.
Utf8Char decode_char(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && is_continuation(byte(1))) {
      return {static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (byte(1) & 0x3Fu)), 2};
    }
    // A truncated or broken sequence uses up only its lead byte, so the next byte is read again as
    // a possible start.
    return {kMalformed, 1};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After E0 the second byte must be at least A0, which rules out overlong forms; after ED it
    // must be at most 9F, which rules out surrogates D800 to DFFF.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (left >= 3 && is_continuation(byte(1), low, high) && is_continuation(byte(2))) {
      return {static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu)), 3};
    }
    return {kMalformed, 1};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After F0 the second byte must be at least 90, which rules out overlong forms; after F4 it
    // must be at most 8F, which keeps the value at or below U+10FFFF.
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (left >= 4 && is_continuation(byte(1), low, high) && is_continuation(byte(2)) &&
        is_continuation(byte(3))) {
      return {static_cast<char32_t>(((b0 & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                                    ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu)),
              4};
    }
    return {kMalformed, 1};
  }
  // Reached by bare continuation bytes (80 to BF) and by F5 to FF.
  return {kMalformed, 1};
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_char(text, at).size)
    ++count;
  return count;
}

// Example: "aé" (61 C3 A9) with max_bytes 2 gives "a", because the next character would end at
// byte 3. With max_bytes 0 the result is empty.
std::string_view whole_chars_prefix(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + decode_char(text, end).size;
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t code, std::string_view bytes) {
    // U+FFFD takes three bytes, so the output can grow past the reserved size.
    out += code == kMalformed ? std::string_view("\uFFFD") : bytes;
  });
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white(std::string_view text) {
  std::size_t begin = text.size();  // the first byte of the first character that is not white space
  std::size_t end = 0;              // the byte after the last character that is not white space
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char d = decode_char(text, at);
    if (!is_white_space(d.code)) {
      if (begin == text.size()) begin = at;
      end = at + d.size;
    }
    at += d.size;
  }
  // end stays 0 only when no character is non-white, as for empty or all-blank text; the result is
  // then the empty view at the text's end.
  if (end == 0) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::string squash_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;  // white space seen since the last word
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (is_white_space(c)) {
      gap = true;
      return;
    }
    // Checking out.empty() stops a leading space, and trailing white space never adds one because
    // no word follows it.
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(bytes);
  });
  return out;
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // These are the unreserved characters of URI syntax; everything else, including each byte of a
    // multi-byte character, is escaped.
    const bool safe = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (safe) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 0x0F]);
    }
  }
  return out;
}

std::string digits_only(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  }
  return out;
}

namespace {

bool is_control(char32_t c) {
  // Covers C0 controls, DEL and the C1 range; malformed bytes (kMalformed) are not counted as
  // controls.
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool has_control_char(std::string_view text) {
  bool found = false;
  for_each_char(text, [&](char32_t c, std::string_view) { found = found || is_control(c); });
  return found;
}

std::string safe_file_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c, std::string_view bytes) {
    const bool control = is_control(c);
    const bool forbidden = c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' ||
                           c == U'|' || c == U'?' || c == U'*';
    if (control || forbidden) {
      out.push_back(' ');
    } else {
      out.append(bytes);
    }
  });
  return out;
}

std::string shortcut_base_name(std::string_view centre_name) {
  // safe_file_chars runs first, so squash_spaces also merges the spaces it puts in: "A / B"
  // becomes "A B".
  std::string name = squash_spaces(safe_file_chars(centre_name));
  // The loop repeats because removing a dot can leave a space at the end, as in "Centre ." which
  // becomes "Centre".
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.pop_back();
  if (name.empty()) name = "Quorva";
  return name;
}

std::string shortcut_file_name(std::string_view centre_name) {
  return shortcut_base_name(centre_name) + ".lnk";
}

namespace {

// The text with ICU's language-neutral upper- or lower-casing.
std::string unicode_cased(std::string_view text, bool upper) {
  // The length is narrowed to int32_t because that is the size type ICU takes.
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (upper)
    unicode.toUpper(icu::Locale::getRoot());
  else
    unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
  // Plain ASCII lower-cases the same in every mapping; most names take this path.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return lower_ascii(text);
  return unicode_cased(text, false);
}

std::string upper_case(std::string_view text) {
  return unicode_cased(text, true);
}

// Checks ASCII space and tab bytes only, unlike trim_white, which decodes characters.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// A to Z only, whatever the locale: std::tolower would also change bytes of a Latin-1 locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace quorva
