/*
 * Tests crypto::aead_seal and aead_open on a fixed key, nonce and associated data. Sealing
 * encrypts the bytes in place and returns the tag. Opening verifies the tag and decrypts in place
 * only when it matches.
 */
#include "base/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"

namespace quorva {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RFC 8439, 2.8.2: the sealing gives the standard's ciphertext and tag, and the opening checks the tag
// itself before it decrypts.
TEST(Crypto, ChaCha20Poly1305FollowsTheStandard) {
  // The key bytes are 0x80, 0x81 and so on up to 32 bytes.
  Secret32 key;
  for (std::size_t i = 0; i < 32; ++i)
    key.bytes()[i] = static_cast<std::uint8_t>(0x80 + i);
  const crypto::Nonce nonce = {0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
  const Bytes aad = {0x50, 0x51, 0x52, 0x53, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7};
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  Bytes text(plain.begin(), plain.end());
  auto tag = crypto::aead_seal(key, nonce, aad, text);
  ASSERT_TRUE(tag);
  EXPECT_EQ(hex_lower(*tag), "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(hex_lower(std::span(text).first(16)), "d31a8d34648e60db7b86afbc53ef7ec2");

  // Flips the lowest bit of the final ciphertext byte, so the tag no longer matches.
  Bytes tampered = text;
  tampered.back() ^= 1;
  EXPECT_EQ(crypto::aead_open(key, nonce, aad, tampered, *tag), false);
  EXPECT_EQ(tampered.back(), static_cast<std::uint8_t>(text.back() ^ 1));  // left as it was
  // The untouched ciphertext opens, and text is decrypted in place back to the plaintext.
  EXPECT_EQ(crypto::aead_open(key, nonce, aad, text, *tag), true);
  EXPECT_EQ(std::string(text.begin(), text.end()), plain);
}

}  // namespace
}  // namespace quorva
