#pragma once
#include <cstdint>
#include <initializer_list>

// Fixed choices for the generated centre: the same keys always give the same roll, so every run
// builds the same centre and its figures can be compared from run to run.
namespace quorva::bench {

// A well-spread 64-bit number from the keys (splitmix64 over each in turn).
inline std::uint64_t roll(std::initializer_list<std::int64_t> keys) {
  std::uint64_t x = 0x51ed27u;
  for (const std::int64_t key : keys) {
    x += static_cast<std::uint64_t>(key) + 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
  }
  return x;
}

// A roll between 0 and below, below at least 1.
inline std::int64_t roll_below(std::int64_t below, std::initializer_list<std::int64_t> keys) {
  return static_cast<std::int64_t>(roll(keys) % static_cast<std::uint64_t>(below));
}

}  // namespace quorva::bench
