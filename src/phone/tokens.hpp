#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// n bytes of the operating system's cryptographic random source as 2n lowercase hexadecimal digits;
// a failing source is a fault "Couldn't make a random token: {error}".
[[nodiscard]] std::expected<std::string, AppError> random_token(platform::Platform& platform, std::size_t n);
// The SHA-256 digest of the token's bytes as 64 lowercase hexadecimal digits; the only form in which
// a device token is kept.
std::string token_hash(std::string_view token);

}  // namespace quorva
