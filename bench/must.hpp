#pragma once
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

// Generating the bench centre stops the run at its first failure: a benchmark of a half-made centre
// measures nothing.
namespace quorva::bench {

[[noreturn]] inline void generation_failed(std::string_view what, const std::string& why) {
  std::fprintf(stderr, "generating the bench centre failed at %.*s: %s\n", static_cast<int>(what.size()),
               what.data(), why.c_str());
  std::abort();
}

// The value of a step that must succeed.
template <class T, class E>
T must(std::expected<T, E> result, std::string_view what) {
  if (!result) generation_failed(what, result.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace quorva::bench
