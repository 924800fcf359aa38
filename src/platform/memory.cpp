#include "platform/memory.hpp"

#include <malloc.h>

namespace quorva::platform {

void keep_large_buffers() {
  constexpr int kMmapThreshold = 32 * 1024 * 1024;
  constexpr int kTrimThreshold = 64 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace quorva::platform
