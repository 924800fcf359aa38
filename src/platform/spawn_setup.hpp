#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

namespace quorva::platform {

// How a program we start gets its streams and signals: stdin and stderr on /dev/null, stdout on
// /dev/null or into the given descriptor; a clean signal mask, and SIGPIPE back to its default should
// we ignore it.
class SpawnSetup {
 public:
  explicit SpawnSetup(int stdout_fd = -1) {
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
    const bool out = stdout_fd >= 0
                         ? ::posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1) == 0
                         : ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0) == 0;
    ready_ = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 && out &&
             ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0) == 0 &&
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
  bool made_ = false;
  bool ready_ = false;
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
};

}  // namespace quorva::platform
