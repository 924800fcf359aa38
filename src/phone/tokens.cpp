/*
 * Makes random hexadecimal tokens (n bytes give 2n digits) and the SHA-256 hex hash under which a
 * token is kept.
 */
#include "phone/tokens.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/text.hpp"
#include "platform/platform.hpp"

namespace quorva {

std::expected<std::string, AppError> random_token(platform::Platform& platform, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  if (auto filled = platform.random_bytes(bytes); !filled)
    return std::unexpected(AppError::fault("Couldn't make a random token: " + filled.error()));
  return hex_lower(bytes);
}

std::string token_hash(std::string_view token) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  // Hashes exactly token.size() bytes, so a null byte inside the token counts.
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
  return hex_lower(digest);
}

}  // namespace quorva
