#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "base/clock.hpp"
#include "phone/clients.hpp"

// Failed phone sign-ins, counted per client. Each wrong PIN counts against a teacher and five lock
// their PIN, so a phone that fails more than a few times in a few minutes is turned away before any
// PIN is checked: one phone can't lock a staff room's PINs in a second.
namespace quorva {

inline constexpr std::size_t kSignInFailuresAllowed = 5;
inline constexpr std::chrono::minutes kSignInFailureWindow{10};

class SignInThrottle {
 public:
  // True while the client has failed fewer than the allowed number of times in the window up to now.
  bool allows(const ClientKey& client, Moment now);
  // Counts a failed sign-in of the client at now.
  void note_failure(const ClientKey& client, Moment now);

 private:
  std::mutex mutex_;
  std::unordered_map<ClientKey, std::deque<Moment>, ClientKeyHash> failures_;  // oldest first
};

}  // namespace quorva
