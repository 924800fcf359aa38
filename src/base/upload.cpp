#include "base/upload.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/in_parts.hpp"

namespace quorva {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUnreadable = "Couldn't read that file.";

constexpr std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kDecode = decoding_table();

int sextet(std::string_view text, std::size_t i) {
  return kDecode[static_cast<unsigned char>(text[i])];
}

// The "=" at the end: at most two count as padding, a third is a stray character.
std::size_t padding_of(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  return padding;
}

std::optional<std::size_t> base64_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  return text.size() / 4 * 3 - padding_of(text);
}

// The three bytes of the four characters from i; a padding "=" reads as zero bits.
std::array<std::uint8_t, 3> group_bytes(std::string_view text, std::size_t i) {
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < 4; ++k)
    bits = bits << 6 | static_cast<std::uint32_t>(sextet(text, i + k) & 0x3f);
  return {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits)};
}

// The last group: two or three characters, and the bits they carry past the bytes must be zero.
bool last_group_sound(std::string_view text, std::size_t padding) {
  const std::size_t i = text.size() - 4;
  const int a = sextet(text, i), b = sextet(text, i + 1), c = padding == 1 ? sextet(text, i + 2) : 0;
  if ((a | b | c) < 0) return false;
  const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
  return (padding == 1 ? bits & 0xFF : bits & 0xFFFF) == 0;
}

// The groups [first, last) of four characters into three bytes each, from out's group first on.
bool decode_groups(std::string_view text, std::size_t first, std::size_t last, std::uint8_t* out) {
  std::uint8_t* at = out + first * 3;
  for (std::size_t group = first; group < last; ++group, at += 3) {
    const std::size_t i = group * 4;
    const int a = sextet(text, i), b = sextet(text, i + 1), c = sextet(text, i + 2), d = sextet(text, i + 3);
    if ((a | b | c | d) < 0) return false;
    const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    at[0] = static_cast<std::uint8_t>(bits >> 16);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
    at[2] = static_cast<std::uint8_t>(bits);
  }
  return true;
}

// A backup upload runs to a hundred megabytes and more: anything past a megabyte of text is decoded a
// few runs at a time.
constexpr std::size_t kGroupsPerRun = 256 << 10;
constexpr std::size_t kMostRuns = 4;

// Strict base64 into out (exactly base64_size(text) bytes), four characters at a time.
bool decode_into(std::string_view text, std::span<std::uint8_t> out) {
  const std::size_t padding = padding_of(text);
  const std::size_t whole = padding == 0 ? text.size() / 4 : text.size() / 4 - 1;
  const bool body_sound = all_in_parts(
      whole, kGroupsPerRun, kMostRuns,
      [&](std::size_t first, std::size_t last) { return decode_groups(text, first, last, out.data()); });
  if (!body_sound) return false;
  if (padding == 0) return true;
  if (!last_group_sound(text, padding)) return false;
  const auto last = group_bytes(text, whole * 4);
  std::copy_n(last.begin(), 3 - padding, out.data() + whole * 3);
  return true;
}

// The same test as decode_into without writing anything.
bool strict_base64(std::string_view text) {
  const std::size_t padding = padding_of(text);
  const std::size_t body = padding == 0 ? text.size() : text.size() - 4;
  int any_bad = 0;
  for (std::size_t i = 0; i < body; ++i)
    any_bad |= sextet(text, i);
  return any_bad >= 0 && (padding == 0 || last_group_sound(text, padding));
}

// The base64 of a data URL: the text after its last comma, or all of it without one.
std::string_view base64_part(std::string_view text) {
  // memrchr, where a backward find loops a byte at a time over a hundred megabytes.
  const void* comma = text.empty() ? nullptr : ::memrchr(text.data(), ',', text.size());
  if (comma == nullptr) return text;
  return text.substr(static_cast<std::size_t>(static_cast<const char*>(comma) - text.data()) + 1);
}

AppError unreadable() {
  return AppError::failed(std::string(kUnreadable));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto size = base64_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> bytes(*size);
  if (!decode_into(text, bytes)) return std::nullopt;
  return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  std::size_t at = 0;
  std::size_t i = 0;
  auto put = [&](std::uint32_t group, int chars) {
    for (int k = 0; k < chars; ++k)
      out[at + k] = kAlphabet[group >> (18 - 6 * k) & 0x3f];
    at += 4;
  };
  for (; i + 3 <= bytes.size(); i += 3)
    put(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2], 4);
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    put(group, static_cast<int>(rest) + 1);  // the rest is already "=" padding
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, AppError> decode_upload(std::string_view text) {
  auto bytes = decode_base64(base64_part(text));
  if (!bytes) return std::unexpected(unreadable());
  return std::move(*bytes);
}

std::expected<std::size_t, AppError> upload_size(std::string_view text) {
  auto size = base64_size(base64_part(text));
  if (!size) return std::unexpected(unreadable());
  return *size;
}

std::expected<void, AppError> decode_upload_into(std::string_view text, std::span<std::uint8_t> out) {
  const std::string_view base64 = base64_part(text);
  if (base64_size(base64) != out.size() || !decode_into(base64, out)) return std::unexpected(unreadable());
  return {};
}

std::expected<CheckedUpload, AppError> CheckedUpload::check(std::string_view text) {
  const std::string_view base64 = base64_part(text);
  auto size = base64_size(base64);
  if (!size || !strict_base64(base64)) return std::unexpected(unreadable());
  return CheckedUpload(base64, *size);
}

std::vector<std::uint8_t> CheckedUpload::first(std::size_t n) const {
  n = std::min(n, size_);
  // Whole groups up to n, then the bytes of n's own group; padding lies only past size_.
  std::vector<std::uint8_t> out(n);
  const std::size_t whole = n / 3;
  for (std::size_t group = 0; group < whole; ++group) {
    const auto bytes = group_bytes(base64_, group * 4);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(group * 3));
  }
  if (const std::size_t rest = n - whole * 3; rest > 0) {
    const auto bytes = group_bytes(base64_, whole * 4);
    std::copy_n(bytes.begin(), rest, out.begin() + static_cast<std::ptrdiff_t>(whole * 3));
  }
  return out;
}

}  // namespace quorva
