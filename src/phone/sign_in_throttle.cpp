#include "phone/sign_in_throttle.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <span>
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

// Failures from before the moment are forgotten, but for those a stored count still holds.
template <class Tries>
void drop_failures_before(Tries& tries, SteadyMoment since) {
  std::erase_if(tries,
                [&](const auto& one) { return !one.in_flight && !one.standing && one.failed_at <= since; });
}

}  // namespace

SignInAttempt::SignInAttempt(SignInThrottle& throttle, const ClientKey& client, std::uint64_t id)
    : throttle_(&throttle), client_(client), id_(id) {}

SignInAttempt::SignInAttempt(SignInAttempt&& other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), client_(other.client_), id_(other.id_) {}

SignInAttempt::~SignInAttempt() {
  if (throttle_ != nullptr) throttle_->settle(client_, id_, SignInThrottle::Outcome::Withdrawn);
}

void SignInAttempt::failed(std::optional<WrongTries> stored) {
  if (throttle_ != nullptr)
    std::exchange(throttle_, nullptr)->settle(client_, id_, SignInThrottle::Outcome::Failed, stored);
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

void SignInThrottle::settle(const ClientKey& client, std::uint64_t id, Outcome outcome,
                            std::optional<WrongTries> stored) {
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
      std::erase_if(tries, settled_on_teacher);
      // The teacher's count is cleared, so what others failed on them counts for ten minutes only.
      match_stored_count(teacher_id, WrongTries{}, clock_());
      break;
    case Outcome::Failed: {
      const SteadyMoment now = clock_();
      *it = {.teacher_id = teacher_id,
             .id = id,
             .in_flight = false,
             .standing = true,
             .failed_at = now,
             .failure_no = ++last_id_};
      if (stored) match_stored_count(teacher_id, *stored, now);
      // Past the failures that lock a PIN, a teacher's older ones tell nothing more.
      if (std::ranges::count_if(tries, settled_on_teacher) > kPinLockThreshold) {
        auto oldest = std::ranges::min_element(tries, {}, [&](const Try& one) {
          return settled_on_teacher(one) ? one.failure_no : std::numeric_limits<std::uint64_t>::max();
        });
        tries.erase(oldest);
      }
      forget_expired(now);
      return;
    }
  }
  if (tries.empty()) tries_.erase(found);
}

void SignInThrottle::match_stored_count(std::int64_t teacher_id, const WrongTries& stored, SteadyMoment now) {
  std::vector<Try*> standing;
  for (auto& [client, tries] : tries_)
    for (Try& one : tries)
      if (!one.in_flight && one.standing && one.teacher_id == teacher_id) standing.push_back(&one);
  // The count holds the newest of them; a right PIN, the owner's unlock or a new PIN cleared the rest.
  std::ranges::sort(standing, std::ranges::greater{}, [](const Try* one) { return one->failure_no; });
  const std::size_t held =
      stored.locked ? 0 : std::min(static_cast<std::size_t>(stored.count), standing.size());
  for (Try* one : std::span(standing).subspan(held)) {
    one->standing = false;
    if (stored.locked) one->failed_at = now;
  }
}

// Clients whose failures no longer count are forgotten, so the map holds the last ten minutes and the
// wrong tries that stored counts still hold.
void SignInThrottle::forget_expired(SteadyMoment now) {
  for (auto it = tries_.begin(); it != tries_.end();) {
    drop_failures_before(it->second, now - kSignInFailureWindow);
    it = it->second.empty() ? tries_.erase(it) : std::next(it);
  }
}

}  // namespace quorva
