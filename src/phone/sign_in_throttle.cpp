#include "phone/sign_in_throttle.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace quorva {
namespace {

// Failures that a client's tries come to (those in flight too, or settled ones only) with one more on
// the teacher, left over once the teacher it failed most is set aside.
template <class Tries>
std::int64_t failures_on_other_teachers(const Tries& tries, std::int64_t teacher_id, bool in_flight_too) {
  std::vector<std::pair<std::int64_t, std::int64_t>> per_teacher{{teacher_id, 1}};
  for (const auto& one : tries) {
    if (one.in_flight && !in_flight_too) continue;
    auto it = std::ranges::find(per_teacher, one.teacher_id, &std::pair<std::int64_t, std::int64_t>::first);
    if (it == per_teacher.end())
      per_teacher.emplace_back(one.teacher_id, 1);
    else
      ++it->second;
  }
  std::int64_t total = 0;
  std::int64_t most = 0;
  for (const auto& [teacher, failures] : per_teacher) {
    total += failures;
    most = std::max(most, failures);
  }
  return total - most;
}

// Failures from before the moment are forgotten.
template <class Tries>
void drop_failures_before(Tries& tries, SteadyMoment since) {
  std::erase_if(tries, [&](const auto& one) { return !one.in_flight && one.failed_at <= since; });
}

// Whether the client has a try that could lock a teacher other than this one in flight, or failed one
// since the moment.
template <class Tries>
bool could_lock_another(const Tries& tries, std::int64_t teacher_id, SteadyMoment since) {
  return std::ranges::any_of(tries, [&](const auto& one) {
    return one.could_lock && one.teacher_id != teacher_id && (one.in_flight || one.failed_at > since);
  });
}

}  // namespace

SignInAttempt::SignInAttempt(SignInThrottle& throttle, const ClientKey& client, std::uint64_t id)
    : throttle_(&throttle), client_(client), id_(id) {}

SignInAttempt::SignInAttempt(SignInAttempt&& other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), client_(other.client_), id_(other.id_) {}

SignInAttempt::~SignInAttempt() {
  if (throttle_ != nullptr) throttle_->settle(client_, id_, SignInThrottle::Outcome::Withdrawn);
}

bool SignInAttempt::may_compare(std::int64_t stored_wrong_tries) {
  return throttle_ != nullptr && throttle_->may_compare(client_, id_, stored_wrong_tries);
}

void SignInAttempt::failed(bool locked_the_pin) {
  if (throttle_ != nullptr)
    std::exchange(throttle_, nullptr)->settle(client_, id_, SignInThrottle::Outcome::Failed, locked_the_pin);
}

void SignInAttempt::succeeded() {
  if (throttle_ != nullptr)
    std::exchange(throttle_, nullptr)->settle(client_, id_, SignInThrottle::Outcome::Succeeded);
}

SignInThrottle::SignInThrottle(SteadyClock clock) : clock_(std::move(clock)) {}

std::expected<SignInAttempt, SignInHeld> SignInThrottle::admit(const ClientKey& client,
                                                               std::int64_t teacher_id) {
  std::lock_guard lock(mutex_);
  auto& tries = tries_[client];
  drop_failures_before(tries, clock_() - kSignInFailureWindow);
  // Counted as if every sign-in in flight failed; and no more at once on one teacher than lock a PIN.
  const auto in_flight_on_teacher = std::ranges::count_if(
      tries, [&](const Try& one) { return one.in_flight && one.teacher_id == teacher_id; });
  if (failures_on_other_teachers(tries, teacher_id, true) < kPinLockThreshold &&
      in_flight_on_teacher < kPinLockThreshold) {
    tries.push_back({teacher_id, ++last_id_, true});
    return SignInAttempt(*this, client, last_id_);
  }
  return std::unexpected(failures_on_other_teachers(tries, teacher_id, false) < kPinLockThreshold
                             ? SignInHeld::Wait
                             : SignInHeld::TurnedAway);
}

bool SignInThrottle::may_compare(const ClientKey& client, std::uint64_t id, std::int64_t stored_wrong_tries) {
  std::lock_guard lock(mutex_);
  auto found = tries_.find(client);
  if (found == tries_.end()) return false;
  auto& tries = found->second;
  auto it = std::ranges::find(tries, id, &Try::id);
  if (it == tries.end()) return false;
  // Every wrong try that could be counted before this one is in the stored count or being compared. An
  // address new to the server may lock one teacher at once: its tries before a restart are unknown, so
  // a start lets it one lock more at most.
  const bool could_lock =
      stored_wrong_tries + compared_elsewhere(it->teacher_id, id) + 1 >= kPinLockThreshold;
  if (could_lock && could_lock_another(tries, it->teacher_id, clock_() - kSignInFailureWindow)) return false;
  it->compared = true;
  it->could_lock = could_lock;
  return true;
}

std::int64_t SignInThrottle::compared_elsewhere(std::int64_t teacher_id, std::uint64_t but) const {
  std::int64_t compared = 0;
  for (const auto& [client, tries] : tries_)
    compared += std::ranges::count_if(tries, [&](const Try& one) {
      return one.in_flight && one.compared && one.teacher_id == teacher_id && one.id != but;
    });
  return compared;
}

void SignInThrottle::settle(const ClientKey& client, std::uint64_t id, Outcome outcome, bool locked_the_pin) {
  std::lock_guard lock(mutex_);
  auto found = tries_.find(client);
  if (found == tries_.end()) return;
  auto& tries = found->second;
  auto it = std::ranges::find(tries, id, &Try::id);
  if (it == tries.end()) return;
  const std::int64_t teacher_id = it->teacher_id;
  const auto settled_on_teacher = [&](const Try& one) {
    return !one.in_flight && one.teacher_id == teacher_id;
  };
  switch (outcome) {
    case Outcome::Withdrawn:
      tries.erase(it);
      break;
    case Outcome::Succeeded:
      tries.erase(it);
      // A try that could lock still holds the client to that teacher for its ten minutes.
      std::erase_if(tries, [&](const Try& one) { return settled_on_teacher(one) && !one.could_lock; });
      break;
    case Outcome::Failed: {
      const SteadyMoment now = clock_();
      it->in_flight = false;
      it->compared = false;
      it->failed_at = now;
      it->failure_no = ++last_id_;
      // A lock makes every failure on the teacher count ten minutes from now.
      if (locked_the_pin)
        for (auto& [other, their_tries] : tries_)
          for (Try& one : their_tries)
            if (!one.in_flight && one.teacher_id == teacher_id) one.failed_at = now;
      // Past the failures that lock a PIN, a teacher's older ones tell nothing more.
      const auto prunable = [&](const Try& one) { return settled_on_teacher(one) && !one.could_lock; };
      if (std::ranges::count_if(tries, prunable) > kPinLockThreshold) {
        auto oldest = std::ranges::min_element(tries, {}, [&](const Try& one) {
          return prunable(one) ? one.failure_no : std::numeric_limits<std::uint64_t>::max();
        });
        tries.erase(oldest);
      }
      forget_expired(now);
      return;
    }
  }
  if (tries.empty()) tries_.erase(found);
}

// Clients whose failures no longer count are forgotten, so the map holds the last ten minutes.
void SignInThrottle::forget_expired(SteadyMoment now) {
  for (auto it = tries_.begin(); it != tries_.end();) {
    drop_failures_before(it->second, now - kSignInFailureWindow);
    it = it->second.empty() ? tries_.erase(it) : std::next(it);
  }
}

}  // namespace quorva
