/*
 * Turns a data URL's payload into bytes: decode_upload keeps the text after the last comma, and
 * decode_base64 decodes it strictly, failing with one message on any malformed input.
 */
#include "upload.hpp"

#include <array>

namespace quorva {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time; bytes outside the alphabet, '=' included, map to -1.
constexpr std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kDecode = decoding_table();

AppError unreadable() {
  return AppError::failed("Couldn't read that file.");
}

// Strict base64: canonical padding, no other characters, and no stray bits in the last character.
std::expected<std::vector<std::uint8_t>, AppError> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(unreadable());
  std::size_t padding = 0;
  // At most two trailing '=' count as padding; a third, or any '=' earlier, reaches the loop as -1
  // and fails.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  // "TQ==" decodes to one byte 0x4D, leaving four zero bits; "TR==" leaves 0001 and fails.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    int sextet = kDecode[static_cast<unsigned char>(text[i])];
    if (sextet < 0) return std::unexpected(unreadable());
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Empty text passes every check and decodes to no bytes.
  if (bits != 0) return std::unexpected(unreadable());
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, AppError> decode_upload(std::string_view text) {
  std::size_t comma = text.rfind(',');
  return decode_base64(comma == std::string_view::npos ? text : text.substr(comma + 1));
}

}  // namespace quorva
