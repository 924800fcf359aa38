#include "base/upload.hpp"

#include <array>

namespace quorva {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kDecode = decoding_table();

}  // namespace

// Four characters at a time into a buffer sized once: a whole backup file comes this way.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
  const auto sextet = [&](std::size_t i) { return kDecode[static_cast<unsigned char>(text[i])]; };
  const std::size_t whole = padding == 0 ? text.size() / 4 : text.size() / 4 - 1;
  std::uint8_t* out = bytes.data();
  for (std::size_t group = 0; group < whole; ++group, out += 3) {
    const std::size_t i = group * 4;
    const int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits);
  }
  if (padding == 0) return bytes;
  // The last group: two or three characters, and the bits they carry past the bytes must be zero.
  const std::size_t i = whole * 4;
  const int a = sextet(i), b = sextet(i + 1), c = padding == 1 ? sextet(i + 2) : 0;
  if ((a | b | c) < 0) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
  out[0] = static_cast<std::uint8_t>(bits >> 16);
  if (padding == 1) out[1] = static_cast<std::uint8_t>(bits >> 8);
  if ((padding == 1 ? bits & 0xFF : bits & 0xFFFF) != 0) return std::nullopt;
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
  std::size_t comma = text.rfind(',');
  auto bytes = decode_base64(comma == std::string_view::npos ? text : text.substr(comma + 1));
  if (!bytes) return std::unexpected(AppError::failed("Couldn't read that file."));
  return std::move(*bytes);
}

}  // namespace quorva
