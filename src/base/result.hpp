#pragma once
#include <expected>
#include <utility>

// TRY(expr): evaluates an expression giving std::expected; on error returns that error from the
// enclosing function (converted to its error type), otherwise yields the value. It relies on GCC and
// Clang's statement expressions, an extension both compilers we build with support. Each use names its
// result apart (__COUNTER__), so that a TRY nested in another's expression hides nothing.
#define TRY(expr) QUORVA_TRY_AS(expr, QUORVA_TRY_NAME(__COUNTER__))
#define QUORVA_TRY_NAME(n) QUORVA_TRY_JOIN(try_result_, n)
#define QUORVA_TRY_JOIN(a, b) a##b
#define QUORVA_TRY_AS(expr, result)                                 \
  __extension__({                                                   \
    auto&& result = (expr);                                         \
    if (!result) return std::unexpected(std::move(result).error()); \
    std::move(result).value();                                      \
  })
