#pragma once
#include <expected>
#include <utility>

// TRY(expr): evaluates an expression giving std::expected; on error returns that error from the
// enclosing function (converted to its error type), otherwise yields the value. It relies on GCC and
// Clang's statement expressions, an extension both compilers we build with support.
#define TRY(expr)                                                             \
  __extension__({                                                             \
    auto&& try_result_ = (expr);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })
