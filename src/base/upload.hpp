#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace quorva {

// The bytes of a file the interface sends as a data URL (only the text after the last comma counts),
// in strict standard base64; anything else fails with "Couldn't read that file.".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AppError> decode_upload(std::string_view text);
// The number of bytes decode_upload would give, from the text's length alone; its failure when the
// length can't be base64.
[[nodiscard]] std::expected<std::size_t, AppError> upload_size(std::string_view text);
// decode_upload into out, which holds exactly upload_size(text) bytes (out holds anything on a failure).
[[nodiscard]] std::expected<void, AppError> decode_upload_into(std::string_view text,
                                                               std::span<std::uint8_t> out);
// An upload checked whole as decode_upload checks it, but decoded only as far as asked: the header
// of a large file is read without room for all of it.
class CheckedUpload {
 public:
  [[nodiscard]] static std::expected<CheckedUpload, AppError> check(std::string_view text);
  // The length of the decoded file.
  std::size_t size() const { return size_; }
  // The file's first min(n, size()) bytes.
  std::vector<std::uint8_t> first(std::size_t n) const;

 private:
  CheckedUpload(std::string_view base64, std::size_t size) : base64_(base64), size_(size) {}
  std::string_view base64_;
  std::size_t size_;
};

// Strict standard base64: canonical "=" padding, no other characters, no stray bits; nothing otherwise.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// Standard base64 with "=" padding.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace quorva
