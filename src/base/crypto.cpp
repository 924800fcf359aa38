/*
 * Wraps OpenSSL and the Argon2 library behind functions that take and return fixed-size byte
 * arrays, and reports each failure as a short text. OpenSSL handles are held in unique_ptr
 * aliases, so every early return frees them. Sealing uses OpenSSL's combined ChaCha20-Poly1305
 * cipher. Opening instead rebuilds the RFC 8439 tag by hand from a block-0 ChaCha20 key and
 * Poly1305, compares it with same_bytes, and only then decrypts from block 1, so a wrong tag
 * leaves the text as it was.
 */
#include "base/crypto.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace quorva::crypto {
namespace {

constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKib = 19456;
constexpr std::uint32_t kArgonLanes = 1;
// EVP lengths are int.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Carries the free function in its type, so each alias below calls the matching OpenSSL free when
// it goes out of scope.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF, EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX, EVP_KDF_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC, EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

// The library's own reason, or a plain one when it gave none.
std::string openssl_error(std::string_view doing) {
  // Takes the earliest queued error and then empties this thread's queue, so a later call can't
  // report an error left over from this one.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(doing) + " failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(doing) + " failed (" + text + ")";
}

Pkey private_key(const Secret32& secret) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.bytes().data(), 32));
}

// Feeds bytes through the cipher in int-sized pieces, out may be in.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, std::span<const std::uint8_t> in) {
  while (!in.empty()) {
    // Example: 3 GiB of input goes in as three 1 GiB calls, and each length fits the int that
    // EVP_CipherUpdate takes.
    const std::size_t take = std::min(in.size(), kChunk);
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in.data(), static_cast<int>(take)) != 1) return false;
    // A null out means the bytes are AAD for an AEAD cipher, which writes no output, so there is
    // nothing to advance.
    if (out != nullptr) out += written;
    in = in.subspan(take);
  }
  return true;
}

// ChaCha20 with the 16-byte IV OpenSSL takes: the block counter (little-endian), then the nonce.
CipherCtx chacha20_at(const Secret32& key, const Nonce& nonce, std::uint32_t counter) {
  // Example: counter 1 gives the IV bytes 01 00 00 00 followed by the 12 nonce bytes.
  std::array<std::uint8_t, 16> iv{};
  for (int i = 0; i < 4; ++i)
    iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
  std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.bytes().data(), iv.data()) != 1)
    ctx.reset();
  return ctx;
}

// Example: 300 gives 2c 01 00 00 00 00 00 00, the length encoding that ends the Poly1305 input.
std::array<std::uint8_t, 8> little_endian(std::uint64_t n) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  return out;
}

// The Poly1305 tag of RFC 8439's AEAD: over aad, the ciphertext, their zero padding and their lengths,
// keyed with the first 32 bytes of ChaCha20 block 0.
std::expected<Tag, std::string> poly1305_tag(const Secret32& key, const Nonce& nonce,
                                             std::span<const std::uint8_t> aad,
                                             std::span<const std::uint8_t> text) {
  Secret32 one_time;
  {
    // Encrypting 64 zero bytes at counter 0 yields the raw keystream block, and its first half is
    // the one-time Poly1305 key.
    std::array<std::uint8_t, 64> block{};
    CipherCtx ctx = chacha20_at(key, nonce, 0);
    bool made = ctx && cipher_update(ctx.get(), block.data(), block);
    // The copy runs even on failure so that the block is wiped on every path; on the failure path
    // one_time is never used.
    std::copy(block.begin(), block.begin() + 32, one_time.bytes().begin());
    OPENSSL_cleanse(block.data(), block.size());
    if (!made) return std::unexpected(openssl_error("ChaCha20"));
  }
  Mac mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
  MacCtx ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  static constexpr std::array<std::uint8_t, 16> kZeros{};
  // Zero bytes up to the next multiple of 16: 20 bytes get 12, while 32 bytes or an empty input
  // get none.
  auto pad = [](std::size_t n) { return std::span(kZeros).first((16 - n % 16) % 16); };
  const auto aad_length = little_endian(aad.size());
  const auto text_length = little_endian(text.size());
  Tag tag{};
  std::size_t tag_size = 0;
  // The order is fixed: aad, its padding, text, its padding, then both lengths as 8 little-endian
  // bytes. A tag shorter than 16 bytes also counts as failure.
  bool ok = ctx && EVP_MAC_init(ctx.get(), one_time.bytes().data(), 32, nullptr) == 1 &&
            EVP_MAC_update(ctx.get(), aad.data(), aad.size()) == 1 &&
            EVP_MAC_update(ctx.get(), pad(aad.size()).data(), pad(aad.size()).size()) == 1 &&
            EVP_MAC_update(ctx.get(), text.data(), text.size()) == 1 &&
            EVP_MAC_update(ctx.get(), pad(text.size()).data(), pad(text.size()).size()) == 1 &&
            EVP_MAC_update(ctx.get(), aad_length.data(), aad_length.size()) == 1 &&
            EVP_MAC_update(ctx.get(), text_length.data(), text_length.size()) == 1 &&
            EVP_MAC_final(ctx.get(), tag.data(), &tag_size, tag.size()) == 1 && tag_size == tag.size();
  if (!ok) return std::unexpected(openssl_error("Poly1305"));
  return tag;
}

}  // namespace

std::expected<Secret32, std::string> argon2id(std::string_view password, std::span<const std::uint8_t> salt) {
  Secret32 out;
  const int rc =
      argon2id_hash_raw(kArgonPasses, kArgonMemoryKib, kArgonLanes, password.data(), password.size(),
                        salt.data(), salt.size(), out.bytes().data(), out.bytes().size());
  if (rc != ARGON2_OK) return std::unexpected(std::string(argon2_error_message(rc)));
  return out;
}

std::expected<Bytes32, std::string> x25519_public(const Secret32& private_key_bytes) {
  Pkey key = private_key(private_key_bytes);
  Bytes32 out{};
  std::size_t size = out.size();
  // size is in and out: the buffer's capacity going in and the bytes written coming out, so any
  // length other than 32 is refused.
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != out.size())
    return std::unexpected(openssl_error("X25519"));
  return out;
}

std::expected<Secret32, std::string> x25519_shared(const Secret32& private_key_bytes,
                                                   std::span<const std::uint8_t, 32> peer) {
  Pkey key = private_key(private_key_bytes);
  Pkey peer_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
  PkeyCtx ctx(key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr);
  Secret32 out;
  std::size_t size = out.bytes().size();
  bool ok = ctx && peer_key && EVP_PKEY_derive_init(ctx.get()) == 1 &&
            EVP_PKEY_derive_set_peer(ctx.get(), peer_key.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), out.bytes().data(), &size) == 1 && size == out.bytes().size();
  if (!ok) return std::unexpected(openssl_error("X25519"));
  return out;
}

std::expected<Secret32, std::string> hkdf_sha256(std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> salt,
                                                 std::span<const std::uint8_t> info) {
  Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  KdfCtx ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  // Not const because the parameter constructor takes a char pointer; the size 0 makes OpenSSL
  // take the length up to the terminating null.
  char digest[] = "SHA256";
  // HKDF's default mode extracts with the salt and then expands with info into the 32 output
  // bytes.
  std::array<OSSL_PARAM, 5> params = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                        key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                        salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()),
                                        info.size()),
      OSSL_PARAM_construct_end(),
  };
  Secret32 out;
  if (!ctx || EVP_KDF_derive(ctx.get(), out.bytes().data(), out.bytes().size(), params.data()) != 1)
    return std::unexpected(openssl_error("HKDF"));
  return out;
}

Bytes32 sha256(std::span<const std::uint8_t> bytes) {
  Bytes32 out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr);
  return out;
}

std::expected<Tag, std::string> aead_seal(const Secret32& key, const Nonce& nonce,
                                          std::span<const std::uint8_t> aad, std::span<std::uint8_t> text) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  Tag tag{};
  int written = 0;
  // AAD must go in before the text, and the tag can only be read after EncryptFinal. This cipher
  // writes no final bytes, so no output buffer is passed.
  bool ok =
      ctx &&
      EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.bytes().data(), nonce.data()) ==
          1 &&
      cipher_update(ctx.get(), nullptr, aad) && cipher_update(ctx.get(), text.data(), text) &&
      EVP_EncryptFinal_ex(ctx.get(), nullptr, &written) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag.size()), tag.data()) == 1;
  if (!ok) return std::unexpected(openssl_error("ChaCha20-Poly1305"));
  return tag;
}

std::expected<bool, std::string> aead_open(const Secret32& key, const Nonce& nonce,
                                           std::span<const std::uint8_t> aad, std::span<std::uint8_t> text,
                                           const Tag& tag) {
  // The tag covers the still-encrypted text, so it has to be computed before the in-place decrypt
  // below.
  auto expected_tag = poly1305_tag(key, nonce, aad, text);
  if (!expected_tag) return std::unexpected(expected_tag.error());
  if (!same_bytes(*expected_tag, tag)) return false;
  // Decryption starts at block 1 because the block-0 keystream became the Poly1305 key, matching
  // what aead_seal's cipher produces.
  CipherCtx ctx = chacha20_at(key, nonce, 1);
  if (!ctx || !cipher_update(ctx.get(), text.data(), text)) return std::unexpected(openssl_error("ChaCha20"));
  return true;
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Sizes are compared first, and only equal sizes reach CRYPTO_memcmp, whose running time depends
  // on the length but not on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorva::crypto
