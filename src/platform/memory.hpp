#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorva::platform {

// Keeps large buffers (the lists with photos run to a megabyte of JSON) on the heap between commands,
// so that each answer does not map fresh pages from the system and fault them in again.
void keep_large_buffers();

// A block of memory for a whole file (a backup runs to a hundred megabytes), taken from the system
// without being filled first and in large pages where the system has them: each first touch of a
// small page costs more than writing it. Given back to the system when it goes.
class LargeBuffer {
 public:
  // Nothing when the system has no room for it.
  [[nodiscard]] static std::optional<LargeBuffer> allocate(std::size_t size);
  LargeBuffer() = default;
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  LargeBuffer(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorva::platform
