#pragma once
#include <cstddef>
#include <functional>

namespace quorva {

// Runs work(first, last) over [0, count) cut into at most `most` runs of at least `least` items, every
// run but the first on a thread of its own; true when every run returned true. A run whose thread
// can't be started is done here instead.
[[nodiscard]] bool all_in_parts(std::size_t count, std::size_t least, std::size_t most,
                                const std::function<bool(std::size_t first, std::size_t last)>& work);

}  // namespace quorva
