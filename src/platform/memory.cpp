/*
 * Raises glibc's malloc thresholds and implements LargeBuffer as an owned anonymous mapping.
 * allocate maps the memory, a move hands over the pointer and size and leaves the source empty,
 * and release unmaps the memory once, from the destructor or from a move assignment.
 */
#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <utility>

namespace quorva::platform {

void keep_large_buffers() {
  constexpr int kMmapThreshold = 32 * 1024 * 1024;
  constexpr int kTrimThreshold = 64 * 1024 * 1024;
  // Requests below 32 MiB are served from the heap instead of separate mappings, and freed memory
  // at the heap's top goes back to the system only once it passes 64 MiB.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

std::optional<LargeBuffer> LargeBuffer::allocate(std::size_t size) {
  // A zero size gives an empty buffer with null data, because mmap rejects a zero length.
  if (size == 0) return LargeBuffer();
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  // Only a hint: without large pages the buffer works the same, in small ones.
  (void)::madvise(mapped, size, MADV_HUGEPAGE);
  return LargeBuffer(static_cast<std::uint8_t*>(mapped), size);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  // Without this check, a self-move would unmap the very buffer it is keeping.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() {
  release();
}

void LargeBuffer::release() {
  // munmap needs the mapped length, which is why size_ is cleared together with data_.
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace quorva::platform
