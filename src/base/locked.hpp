#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quorva {

// Who is asking for a FairMutex. The office's window is the one user who sits waiting at the screen,
// so it goes ahead of background work (phone jobs, the backup thread) that is already waiting.
enum class Lane { Interactive, Background };

// A mutex that lets its waiters in the order they came, an interactive waiter ahead of every
// background one. A plain mutex lets the thread that just released it take it straight back, so an
// office command could wait behind a long run of phone sign-ins (each one a PIN hash under the lock).
// The next holder is chosen when the mutex is released, so a newcomer never overtakes the one chosen:
// an interactive waiter waits for at most the holder and the interactive waiters before it, and a
// window that keeps asking cannot starve the background lane while it lets go between commands.
class FairMutex {
 public:
  void lock() { lock(Lane::Interactive); }
  void lock(Lane lane) {
    std::unique_lock<std::mutex> inner(mutex_);
    Queue& queue = queues_[index(lane)];
    const std::uint64_t ticket = queue.next++;
    if (!busy_) {
      busy_ = true;
      ++queue.let_in;
      return;
    }
    turn_.wait(inner, [&] { return queue.let_in > ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> inner(mutex_);
      Queue* next = queues_[0].waiting() > 0 ? &queues_[0] : queues_[1].waiting() > 0 ? &queues_[1] : nullptr;
      if (next == nullptr) {
        busy_ = false;
        return;
      }
      ++next->let_in;
    }
    turn_.notify_all();
  }
  // How many are holding or waiting for it.
  std::uint64_t queued() const {
    std::lock_guard<std::mutex> inner(mutex_);
    return (busy_ ? 1 : 0) + queues_[0].waiting() + queues_[1].waiting();
  }

 private:
  // The tickets of one lane: those handed out, and those let in (or holding) so far.
  struct Queue {
    std::uint64_t next = 0;
    std::uint64_t let_in = 0;
    std::uint64_t waiting() const { return next - let_in; }
  };
  static std::size_t index(Lane lane) { return lane == Lane::Interactive ? 0 : 1; }

  mutable std::mutex mutex_;
  std::condition_variable turn_;
  Queue queues_[2];    // in the order they are served: interactive, then background
  bool busy_ = false;  // held, or handed to a waiter that has not woken yet
};

// A value that is reached only while its mutex is held; holders take turns in arrival order, those
// who ask in the interactive lane (the default: the office's commands) ahead of background ones.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    Guard(Locked& owner, Lane lane)
        : lock_(locked(owner.mutex_, lane), std::adopt_lock), value_(owner.value_) {}
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

   private:
    static FairMutex& locked(FairMutex& mutex, Lane lane) {
      mutex.lock(lane);
      return mutex;
    }
    std::unique_lock<FairMutex> lock_;
    T& value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Guard lock(Lane lane = Lane::Interactive) { return Guard(*this, lane); }

 private:
  FairMutex mutex_;
  T value_;
};

}  // namespace quorva
