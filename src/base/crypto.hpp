#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/secret.hpp"

// The primitives of the sealed backups and of the sealed key file, behind plain byte types: Argon2id, X25519,
// HKDF-SHA256, ChaCha20-Poly1305 and SHA-256. Errors are short texts of what failed.
namespace quorva::crypto {

using Bytes32 = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, 12>;
using Tag = std::array<std::uint8_t, 16>;

// Argon2id (version 0x13), memory 19,456 KiB, 2 passes, 1 lane, 32 bytes out; the password's bytes as given.
[[nodiscard]] std::expected<Secret32, std::string> argon2id(std::string_view password,
                                                            std::span<const std::uint8_t> salt);
// The X25519 public key of a private key (clamped as the standard says).
[[nodiscard]] std::expected<Bytes32, std::string> x25519_public(const Secret32& private_key);
// The X25519 shared secret; refused for a peer key of low order (an all-zero result).
[[nodiscard]] std::expected<Secret32, std::string> x25519_shared(const Secret32& private_key,
                                                                 std::span<const std::uint8_t, 32> peer);
// HKDF-SHA256 with a 32-byte output.
[[nodiscard]] std::expected<Secret32, std::string> hkdf_sha256(std::span<const std::uint8_t> key,
                                                               std::span<const std::uint8_t> salt,
                                                               std::span<const std::uint8_t> info);
[[nodiscard]] Bytes32 sha256(std::span<const std::uint8_t> bytes);

// ChaCha20-Poly1305 (RFC 8439): encrypts text in place and gives the tag over aad and the ciphertext.
[[nodiscard]] std::expected<Tag, std::string> aead_seal(const Secret32& key, const Nonce& nonce,
                                                        std::span<const std::uint8_t> aad,
                                                        std::span<std::uint8_t> text);
// Checks the tag in constant time before anything is decrypted, then decrypts text in place; false (and
// text untouched) when the tag does not match.
[[nodiscard]] std::expected<bool, std::string> aead_open(const Secret32& key, const Nonce& nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<std::uint8_t> text, const Tag& tag);

// Equal in every byte, in time that does not depend on where they differ.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace quorva::crypto
