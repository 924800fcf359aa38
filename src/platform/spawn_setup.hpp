#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

namespace quorva::platform {

// How a program we start gets its streams and signals: stdin from the given descriptor or /dev/null,
// stdout into the given descriptor or /dev/null, stderr on /dev/null, none of our other descriptors
// (a child reading hostile input must not hold the database or a socket); a clean signal mask, and
// SIGPIPE back to its default should we ignore it.
class SpawnSetup {
 public:
  explicit SpawnSetup(int stdout_fd = -1, int stdin_fd = -1) {
    if (::posix_spawn_file_actions_init(&actions_) != 0) return;
    if (::posix_spawnattr_init(&attr_) != 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
      return;
    }
    made_ = true;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ready_ = stream(0, stdin_fd, O_RDONLY) && stream(1, stdout_fd, O_WRONLY) && stream(2, -1, O_WRONLY) &&
             ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
             ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
             ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
             ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (!made_) return;
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  bool ready() const { return ready_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  bool stream(int target, int fd, int mode) {
    return fd >= 0 ? ::posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0
                   : ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", mode, 0) == 0;
  }

  bool made_ = false;
  bool ready_ = false;
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
};

}  // namespace quorva::platform
