#pragma once
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorva::platform {

// A file descriptor closed at the end of scope, or earlier through close() to see its error.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now so that a failed close can be reported; 0 or the errno.
  int close() {
    int result = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    return result == EINTR ? 0 : result;  // on Linux the descriptor is gone even then
  }

 private:
  int fd_;
};

}  // namespace quorva::platform
