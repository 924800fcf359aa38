#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace quorva {

// A 32-byte secret (the database key, a sealing key, a backup key) that cannot be copied and is
// overwritten with zeros when it goes; a move wipes the source.
class Secret32 {
 public:
  Secret32() = default;
  Secret32(const Secret32&) = delete;
  Secret32& operator=(const Secret32&) = delete;
  Secret32(Secret32&& other) noexcept;
  Secret32& operator=(Secret32&& other) noexcept;
  ~Secret32();
  std::span<std::uint8_t, 32> bytes() { return bytes_; }
  std::span<const std::uint8_t, 32> bytes() const { return bytes_; }
  // Overwrites the secret with zeros now.
  void wipe();

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

}  // namespace quorva
