#pragma once

namespace quorva::platform {

// Keeps large buffers (the lists with photos run to a megabyte of JSON) on the heap between commands,
// so that each answer does not map fresh pages from the system and fault them in again.
void keep_large_buffers();

}  // namespace quorva::platform
