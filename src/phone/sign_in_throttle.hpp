#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/auth.hpp"
#include "phone/clients.hpp"

// Failed phone sign-ins, counted per client and teacher. A teacher's own wrong PINs lock that
// teacher's PIN at the fifth, which is guard enough against them. What one client must not do is
// fail on many teachers, or one phone could lock a staff room's PINs: its failures on the teachers
// other than the one it failed most stay under the five that lock a PIN, so it can lock at most one
// in ten minutes. A failure counts for ten minutes, and for as long as the teacher's stored count of
// wrong tries still holds it, or the next ten minutes would start from those stored counts; a lock
// counts for ten minutes from the moment it locks. Phones behind one router share an address, so one
// teacher's typos leave the others free to sign in.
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
  // Left unsettled (a fault, or the server stopping), it counts for nothing.
  ~SignInAttempt();
  // The sign-in was refused: it stays counted, as a failure at this moment, with the teacher's stored
  // count as the refusal leaves it (nothing when it couldn't be read: the failure holds).
  void failed(std::optional<WrongTries> stored);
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
    bool standing = false;         // a wrong try that the teacher's stored count still holds
    SteadyMoment failed_at{};      // once settled
    std::uint64_t failure_no = 0;  // failures are numbered in the order they are settled
  };
  enum class Outcome { Failed, Succeeded, Withdrawn };
  void settle(const ClientKey& client, std::uint64_t id, Outcome outcome,
              std::optional<WrongTries> stored = std::nullopt);
  // Every client's failures on the teacher: those past the stored count were cleared from it, and a
  // lock makes them count ten minutes from now.
  void match_stored_count(std::int64_t teacher_id, const WrongTries& stored, SteadyMoment now);
  void forget_expired(SteadyMoment now);

  std::mutex mutex_;
  SteadyClock clock_;
  std::uint64_t last_id_ = 0;
  std::unordered_map<ClientKey, std::vector<Try>, ClientKeyHash> tries_;
};

}  // namespace quorva
