#pragma once
#include <mutex>
#include <utility>

namespace quorva {

// A value that is reached only while its mutex is held.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(owner.value_) {}
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace quorva
