/*
 * Splits an index range into runs and does them concurrently, with the calling thread taking run 0
 * after starting the others. The runs' answers are combined with a logical and.
 */
#include "base/in_parts.hpp"

#include <algorithm>
#include <future>
#include <system_error>
#include <vector>

namespace quorva {

bool all_in_parts(std::size_t count, std::size_t least, std::size_t most,
                  const std::function<bool(std::size_t, std::size_t)>& work) {
  // Example: count 10, least 3, most 8 gives 3 runs with a step of 3, [0,3), [3,6) and [6,10), so
  // the last run takes the remainder. A count of 0 still makes one call with (0,0).
  const std::size_t parts =
      std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1, std::max<std::size_t>(most, 1));
  const std::size_t step = count / parts;
  auto first_of = [&](std::size_t part) { return part * step; };
  auto last_of = [&](std::size_t part) { return part + 1 == parts ? count : (part + 1) * step; };
  std::vector<std::future<bool>> others;
  bool sound = true;
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      others.push_back(std::async(std::launch::async, work, first_of(part), last_of(part)));
    } catch (const std::system_error&) {
      sound = work(first_of(part), last_of(part)) && sound;
    }
  }
  // work is evaluated before && sound, so a failed earlier run never stops a later one from
  // running.
  sound = work(first_of(0), last_of(0)) && sound;
  for (auto& other : others)
    sound = other.get() && sound;
  return sound;
}

}  // namespace quorva
