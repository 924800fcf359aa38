#include "base/secret.hpp"

#include <openssl/crypto.h>

namespace quorva {

Secret32::Secret32(Secret32&& other) noexcept : bytes_(other.bytes_) {
  other.wipe();
}

Secret32& Secret32::operator=(Secret32&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

Secret32::~Secret32() {
  wipe();
}

// OPENSSL_cleanse, unlike a plain fill, is not dropped by the optimizer as a dead store.
void Secret32::wipe() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace quorva
