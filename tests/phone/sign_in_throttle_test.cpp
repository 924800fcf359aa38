#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

#include "phone/sign_in_throttle.hpp"

namespace quorva::test {
namespace {

enum class Let { Through, Wait, TurnedAway };

void PrintTo(Let let, std::ostream* out) {
  *out << (let == Let::Through ? "through" : let == Let::Wait ? "wait" : "turned away");
}

Let let_of(const std::expected<SignInAttempt, SignInHeld>& admitted) {
  if (admitted) return Let::Through;
  return admitted.error() == SignInHeld::Wait ? Let::Wait : Let::TurnedAway;
}

// A throttle on a clock the test turns, one phone's address, and the teachers' stored counts of wrong
// tries, kept as the PIN check keeps them.
struct ThrottleBench {
  SteadyMoment now{};
  SignInThrottle throttle{[this] { return now; }};
  ClientKey phone = client_key(boost::asio::ip::make_address("192.168.1.40"));
  std::map<std::int64_t, WrongTries> stored;

  // As the phone server does: a locked PIN is refused before the throttle is asked to compare.
  Let settle(SignInAttempt& attempt, std::int64_t teacher, bool right_pin) {
    WrongTries& count = stored[teacher];
    if (count.locked) {
      attempt.failed(false);
      return Let::Through;
    }
    if (!attempt.may_compare(count.count)) return Let::TurnedAway;
    if (right_pin) {
      count.count = 0;
      attempt.succeeded();
      return Let::Through;
    }
    count.locked = ++count.count >= kPinLockThreshold;
    attempt.failed(count.locked);
    return Let::Through;
  }
  Let try_sign_in(std::int64_t teacher, bool right_pin) {
    return try_sign_in_from(phone, teacher, right_pin);
  }
  Let try_sign_in_from(const ClientKey& client, std::int64_t teacher, bool right_pin) {
    auto attempt = throttle.admit(client, teacher);
    if (!attempt) return let_of(attempt);
    return settle(*attempt, teacher, right_pin);
  }
};

TEST(SignInThrottle, OwnTyposPassFailuresOnOtherTeachersStopShortOfASecondLock) {
  struct Case {
    const char* name;
    std::vector<std::int64_t>
        tries;  // the teacher of each, in order: a wrong PIN, or a right one when negative
    std::int64_t next;
    Let expected;
  };
  const Case cases[] = {
      {"a teacher's own typos, past the lock", {1, 1, 1, 1, 1, 1, 1, 1}, 1, Let::Through},
      {"another teacher after one teacher's five", {1, 1, 1, 1, 1}, 2, Let::Through},
      {"four on other teachers then a fifth", {1, 1, 1, 1, 1, 2, 3, 4, 5}, 6, Let::TurnedAway},
      {"a second teacher's fifth", {1, 1, 1, 1, 1, 2, 2, 2, 2}, 2, Let::TurnedAway},
      {"the most failed teacher's own next", {1, 1, 1, 1, 1, 2, 2, 2, 2}, 1, Let::Through},
      {"one each on five teachers then a sixth", {1, 2, 3, 4, 5}, 6, Let::TurnedAway},
      {"one each on five teachers then the first again", {1, 2, 3, 4, 5}, 1, Let::Through},
      {"a right PIN forgets that teacher's failures", {1, 1, 1, 1, 1, 2, 2, 3, -2, 4, 5}, 6, Let::Through},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrottleBench bench;
    for (const std::int64_t teacher : c.tries)
      ASSERT_EQ(bench.try_sign_in(std::abs(teacher), teacher < 0), Let::Through) << teacher;
    EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, c.next)), c.expected);
    const ClientKey other_phone = client_key(boost::asio::ip::make_address("192.168.1.41"));
    EXPECT_EQ(let_of(bench.throttle.admit(other_phone, c.next)), Let::Through);
  }
}

TEST(SignInThrottle, SignInsInFlightCountAsFailedUntilTheySettle) {
  ThrottleBench bench;
  std::vector<std::pair<std::int64_t, SignInAttempt>> in_flight;
  const auto admit = [&](std::int64_t teacher) {
    auto attempt = bench.throttle.admit(bench.phone, teacher);
    const Let let = let_of(attempt);
    if (attempt) in_flight.emplace_back(teacher, std::move(*attempt));
    return let;
  };
  // Five at once on one teacher, then four on others, and no more: all of them might be wrong.
  for (std::int64_t teacher : {1, 1, 1, 1, 1})
    EXPECT_EQ(admit(teacher), Let::Through);
  EXPECT_EQ(admit(1), Let::Wait);
  for (std::int64_t teacher : {2, 3, 4, 5})
    EXPECT_EQ(admit(teacher), Let::Through);
  EXPECT_EQ(admit(6), Let::Wait);

  // A fault settles nothing: its place is free again.
  in_flight.pop_back();
  EXPECT_EQ(admit(6), Let::Through);
  // All wrong: the phone has used up what it may fail on other teachers.
  for (auto& [teacher, attempt] : in_flight)
    bench.settle(attempt, teacher, false);
  in_flight.clear();
  EXPECT_EQ(admit(7), Let::TurnedAway);
  EXPECT_EQ(admit(1), Let::Through);
}

TEST(SignInThrottle, ALockCountsForTenMinutesFromTheTryThatLocksIt) {
  ThrottleBench bench;
  for (std::int64_t teacher : {1, 1, 1, 1})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  bench.now += std::chrono::minutes(9);
  for (std::int64_t teacher : {1, 2, 2, 2, 2})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  ASSERT_TRUE(bench.stored[1].locked);
  // Well past ten minutes from Meera's first wrong tries, but not yet ten from the lock.
  bench.now += std::chrono::minutes(10) - std::chrono::seconds(1);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 2)), Let::TurnedAway);
  bench.now += std::chrono::seconds(1);
  EXPECT_EQ(bench.try_sign_in(2, false), Let::Through);
  EXPECT_TRUE(bench.stored[2].locked);
}

TEST(SignInThrottle, FailuresOnOtherTeachersTurnAwayForTenMinutesWhateverTheStoredCountsHold) {
  ThrottleBench bench;
  // One wrong try on each of five teachers, which their stored counts keep.
  for (std::int64_t teacher : {1, 2, 3, 4, 5})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  bench.now += std::chrono::minutes(10) - std::chrono::seconds(1);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 6)), Let::TurnedAway);
  bench.now += std::chrono::seconds(2);
  EXPECT_EQ(bench.try_sign_in(6, true), Let::Through);
  // Four on others again, their counts now at 2: the fifth may come once the ten minutes are up.
  for (std::int64_t teacher : {1, 2, 3, 4, 5})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  bench.now += std::chrono::days(1);
  EXPECT_EQ(bench.try_sign_in(7, true), Let::Through);
}

TEST(SignInThrottle, ATryThatCouldLockIsLetThroughForOneTeacherInTenMinutes) {
  const ClientKey other_phone = client_key(boost::asio::ip::make_address("192.168.1.41"));
  // Teachers 1 to 5 left at four wrong tries by their own typos, or by this address before a restart.
  const auto at_four = [](ThrottleBench& bench) {
    for (std::int64_t teacher : {1, 2, 3, 4, 5})
      bench.stored[teacher] = {4, false};
  };

  {
    SCOPED_TRACE("one after another");
    ThrottleBench bench;
    at_four(bench);
    ASSERT_EQ(bench.try_sign_in(1, false), Let::Through);
    ASSERT_TRUE(bench.stored[1].locked);
    // Another teacher's try, right PIN or wrong, could lock: it is never compared.
    EXPECT_EQ(bench.try_sign_in(2, true), Let::TurnedAway);
    EXPECT_EQ(bench.try_sign_in(2, false), Let::TurnedAway);
    EXPECT_EQ(bench.stored[2].count, 4);
    // A teacher whose wrong PIN couldn't lock, and another address, are served.
    EXPECT_EQ(bench.try_sign_in(6, false), Let::Through);
    EXPECT_EQ(bench.try_sign_in_from(other_phone, 2, true), Let::Through);
    // The office clears Sita's count: it is read as the PIN is compared.
    bench.stored[3] = {};
    EXPECT_EQ(bench.try_sign_in(3, true), Let::Through);
    bench.now += std::chrono::minutes(10) - std::chrono::seconds(1);
    EXPECT_EQ(bench.try_sign_in(4, false), Let::TurnedAway);
    bench.now += std::chrono::seconds(1);
    EXPECT_EQ(bench.try_sign_in(4, false), Let::Through);
    EXPECT_TRUE(bench.stored[4].locked);
  }
  {
    SCOPED_TRACE("at once");
    ThrottleBench bench;
    at_four(bench);
    std::vector<std::pair<std::int64_t, SignInAttempt>> in_flight;
    for (std::int64_t teacher : {1, 2, 3, 4, 5}) {
      auto attempt = bench.throttle.admit(bench.phone, teacher);
      ASSERT_TRUE(attempt);
      in_flight.emplace_back(teacher, std::move(*attempt));
    }
    std::vector<std::int64_t> compared;
    for (auto& [teacher, attempt] : in_flight)
      if (attempt.may_compare(bench.stored[teacher].count)) compared.push_back(teacher);
    EXPECT_EQ(compared, std::vector<std::int64_t>{1});
    // Withdrawn without a wrong PIN, it no longer holds the address to that teacher.
    in_flight.clear();
    EXPECT_EQ(bench.try_sign_in(2, false), Let::Through);
  }
  {
    SCOPED_TRACE("counted with another address's try being compared");
    ThrottleBench bench;
    bench.stored = {{1, {4, false}}, {2, {3, false}}};
    ASSERT_EQ(bench.try_sign_in(1, false), Let::Through);
    // Ravi at three: two wrong tries compared at once could lock him, whichever is counted first.
    auto theirs = bench.throttle.admit(other_phone, 2);
    ASSERT_TRUE(theirs && theirs->may_compare(3));
    auto ours = bench.throttle.admit(bench.phone, 2);
    ASSERT_TRUE(ours);
    EXPECT_FALSE(ours->may_compare(3));
  }
}

}  // namespace
}  // namespace quorva::test
