#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/auth.hpp"
#include "phone/clients.hpp"

// Failed phone sign-ins, counted per client and teacher. A teacher's own wrong PINs lock that
// teacher's PIN at the fifth, which is guard enough against them. What one client must not do is
// fail on many teachers, or one phone could lock a staff room's PINs. So its failures in the last ten
// minutes on the teachers other than the one it failed most stay under the five that lock a PIN, a
// lock counting for ten minutes from the moment it locks; and a try that could lock a PIN, judged from
// the teacher's stored count of wrong tries as the PIN is compared, is let through for one teacher in
// ten minutes only, however those counts came about (its own tries before a restart, other phones',
// the teacher's own typos). Phones behind one router share an address, so one teacher's typos leave
// the others free to sign in; only a teacher whose next wrong PIN would lock waits out the ten minutes
// after another's lock, right PIN or not, as which it is shows only once it is compared.
namespace quorva {

inline constexpr std::chrono::minutes kSignInFailureWindow{10};

using SteadyMoment = std::chrono::steady_clock::time_point;
// The clock the throttle counts on: steady, so that a PC clock set back stretches no refusal.
using SteadyClock = std::function<SteadyMoment()>;

class SignInThrottle;

// A sign-in the throttle let through. It counts as failed from then until it is settled, so that
// sign-ins sent at once are counted before their PINs are compared.
class SignInAttempt {
 public:
  SignInAttempt(SignInAttempt&& other) noexcept;
  SignInAttempt& operator=(SignInAttempt&&) = delete;
  // Left unsettled (a fault, a refusal to compare, or the server stopping), it counts for nothing.
  ~SignInAttempt();
  // Whether the PIN may be compared, asked with the teacher's stored count of wrong tries under the
  // database mutex that every count is written under: not when a wrong PIN could lock the teacher
  // while the client has tries that could lock another teacher in flight or in the last ten minutes.
  [[nodiscard]] bool may_compare(std::int64_t stored_wrong_tries);
  // The sign-in was refused: it stays counted, as a failure at this moment. When its own wrong PIN
  // locked the teacher's PIN, every failure on the teacher counts from now; a try refused because the
  // PIN was locked already compared nothing and renews nothing.
  void failed(bool locked_the_pin);
  // The teacher signed in: it and the teacher's earlier failures from this client are forgotten.
  void succeeded();

 private:
  friend class SignInThrottle;
  SignInAttempt(SignInThrottle& throttle, const ClientKey& client, std::uint64_t id);
  SignInThrottle* throttle_;  // null once settled
  ClientKey client_;
  std::uint64_t id_;
};

// Why a sign-in is not let through.
enum class SignInHeld {
  Wait,        // the client's sign-ins in flight might use up what it may fail: ask again once they settle
  TurnedAway,  // the client has failed on other teachers too often
};

class SignInThrottle {
 public:
  SignInThrottle(SteadyClock clock = std::chrono::steady_clock::now);
  // Lets a sign-in of the teacher from the client through, or says why not.
  std::expected<SignInAttempt, SignInHeld> admit(const ClientKey& client, std::int64_t teacher_id);
  // The moment on the throttle's clock, for the wait of a sign-in held back.
  SteadyMoment now() const { return clock_(); }

 private:
  friend class SignInAttempt;
  struct Try {
    std::int64_t teacher_id;
    std::uint64_t id;
    bool in_flight;
    bool compared = false;         // its PIN is being compared: it may add to the stored count
    bool could_lock = false;       // compared when a wrong PIN could lock the teacher
    SteadyMoment failed_at{};      // once settled
    std::uint64_t failure_no = 0;  // failures are numbered in the order they are settled
  };
  enum class Outcome { Failed, Succeeded, Withdrawn };
  bool may_compare(const ClientKey& client, std::uint64_t id, std::int64_t stored_wrong_tries);
  void settle(const ClientKey& client, std::uint64_t id, Outcome outcome, bool locked_the_pin = false);
  // Tries on the teacher from any client whose PINs are being compared, but for the one named.
  std::int64_t compared_elsewhere(std::int64_t teacher_id, std::uint64_t but) const;
  void forget_expired(SteadyMoment now);

  std::mutex mutex_;
  SteadyClock clock_;
  std::uint64_t last_id_ = 0;
  std::unordered_map<ClientKey, std::vector<Try>, ClientKeyHash> tries_;
};

}  // namespace quorva
