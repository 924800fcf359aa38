#pragma once
#include <string>

#include "base/errors.hpp"

namespace quorva {

// The error answer of a phone request: a refusal by the centre's rules (422), a fault of the
// database or the operating system (503, so that the phone keeps its record and tries again), a
// session that is gone (401), a phone turned away after too many failed sign-ins (429) or a job that
// did not finish (500).
class ApiError {
 public:
  static ApiError app(AppError error) { return ApiError(Kind::App, std::move(error)); }
  static ApiError sign_in() { return ApiError(Kind::SignIn, AppError::failed("Please sign in again.")); }
  static ApiError too_many_sign_ins() {
    return ApiError(
        Kind::Throttled,
        AppError::failed("Too many sign-ins failed on this phone. Wait a few minutes, then try again."));
  }
  static ApiError internal() {
    return ApiError(Kind::Internal, AppError::failed("The office PC had a problem. Try again."));
  }

  unsigned status() const;
  // The AppError JSON sent as the body.
  std::string body() const { return error_.to_json(); }
  const AppError& error() const { return error_; }

 private:
  enum class Kind { App, SignIn, Throttled, Internal };
  ApiError(Kind kind, AppError error) : kind_(kind), error_(std::move(error)) {}
  Kind kind_;
  AppError error_;
};

inline unsigned ApiError::status() const {
  switch (kind_) {
    case Kind::SignIn:
      return 401;
    case Kind::Throttled:
      return 429;
    case Kind::Internal:
      return 500;
    case Kind::App:
      break;
  }
  return error_.is_fault() ? 503 : 422;
}

}  // namespace quorva
