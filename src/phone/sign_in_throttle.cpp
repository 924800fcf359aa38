#include "phone/sign_in_throttle.hpp"

#include <iterator>

namespace quorva {
namespace {

void drop_before(std::deque<Moment>& failures, Moment since) {
  while (!failures.empty() && failures.front() <= since)
    failures.pop_front();
}

}  // namespace

bool SignInThrottle::allows(const ClientKey& client, Moment now) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(client);
  if (it == failures_.end()) return true;
  drop_before(it->second, now - kSignInFailureWindow);
  return it->second.size() < kSignInFailuresAllowed;
}

void SignInThrottle::note_failure(const ClientKey& client, Moment now) {
  std::lock_guard lock(mutex_);
  // Clients that stopped failing are forgotten, so the map holds only the last few minutes.
  for (auto it = failures_.begin(); it != failures_.end();) {
    drop_before(it->second, now - kSignInFailureWindow);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
  failures_[client].push_back(now);
}

}  // namespace quorva
