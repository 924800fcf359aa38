#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quorva {

// A mutex that lets its waiters in the order they came. A plain mutex lets the thread that just
// released it take it straight back, so an office command could wait behind a long run of phone
// sign-ins (each one a PIN hash under the lock).
class FairMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> inner(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(inner, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> inner(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // How many are holding or waiting for it.
  std::uint64_t queued() const {
    std::lock_guard<std::mutex> inner(mutex_);
    return next_ - serving_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

// A value that is reached only while its mutex is held; holders take turns in arrival order.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(owner.value_) {}
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

   private:
    std::unique_lock<FairMutex> lock_;
    T& value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Guard lock() { return Guard(*this); }

 private:
  FairMutex mutex_;
  T value_;
};

}  // namespace quorva
