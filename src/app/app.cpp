/*
 * Keeps the one AppState, the platform and the closing signal in a Store that every copy of the
 * handle shares, so what manage puts in through one copy is what state returns through any other.
 */
#include "app/app.hpp"

#include <mutex>

#include "platform/platform.hpp"

namespace quorva {

struct AppHandle::Store {
  std::shared_ptr<platform::Platform> platform;
  std::mutex mutex;  // held only while the state is put in or looked up
  std::shared_ptr<AppState> state;
  std::stop_source closing;
};

AppHandle::AppHandle(std::shared_ptr<platform::Platform> platform) : store_(std::make_shared<Store>()) {
  store_->platform = std::move(platform);
}

std::shared_ptr<AppState> AppHandle::state() const {
  std::lock_guard lock(store_->mutex);
  // The caller's copy of the pointer keeps the state alive even if manage later replaces it.
  return store_->state;
}

void AppHandle::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(store_->mutex);
  store_->state = std::move(state);
}

platform::Platform& AppHandle::platform() const {
  return *store_->platform;
}

std::stop_token AppHandle::closing() const {
  return store_->closing.get_token();
}

void AppHandle::begin_closing() {
  store_->closing.request_stop();
}

}  // namespace quorva
