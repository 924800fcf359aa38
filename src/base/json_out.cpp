#include "base/json_out.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace quorva {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// What each byte becomes inside a string literal: 0 for itself, 'u' for \u00XX, else the letter after
// the backslash.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

char escape_of(char c) {
  return kEscapes[static_cast<unsigned char>(c)];
}

bool needs_escape(std::string_view text) {
  for (const char c : text)
    if (escape_of(c) != 0) return true;
  return false;
}

// n more bytes at the end of out for the caller to fill; growth stays geometric.
char* extend(std::string& out, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}

void append_escape(std::string& out, char c) {
  const char e = escape_of(c);
  if (e != 'u') {
    char* p = extend(out, 2);
    p[0] = '\\';
    p[1] = e;
    return;
  }
  char* p = extend(out, 6);
  std::memcpy(p, "\\u00", 4);
  p[4] = kHex[(c >> 4) & 0xf];
  p[5] = kHex[c & 0xf];
}

// A string that needs no escape, written as one copy with its quotes and what follows it.
void append_plain(std::string& out, std::string_view text, std::string_view after = {}) {
  char* p = extend(out, text.size() + 2 + after.size());
  *p++ = '"';
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  *p++ = '"';
  if (!after.empty()) std::memcpy(p, after.data(), after.size());
}

}  // namespace

bool needs_json_escape(std::string_view text) {
  return needs_escape(text);
}

// Runs of characters that need no escape are copied whole: photos travel as long data URLs.
void append_json_string(std::string& out, std::string_view text) {
  if (!needs_escape(text)) return append_plain(out, text);
  out.reserve(out.size() + text.size() + 8);
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escape_of(text[i]) == 0) continue;
    out.append(text, run, i - run);
    run = i + 1;
    append_escape(out, text[i]);
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void JsonWriter::put(char c) {
  *extend(out_, 1) = c;
}

void JsonWriter::before_value() {
  if (need_comma_) put(',');
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  put('{');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  put('}');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  put('[');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  put(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  if (needs_escape(name)) {
    append_json_string(out_, name);
    put(':');
  } else {
    append_plain(out_, name, ":");
  }
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  before_value();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace quorva
