#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <functional>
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

  void settle(SignInAttempt& attempt, std::int64_t teacher, bool right_pin) {
    WrongTries& count = stored[teacher];
    if (right_pin && !count.locked) {
      count.count = 0;
      attempt.succeeded();
      return;
    }
    if (!count.locked) count.locked = ++count.count >= kPinLockThreshold;
    attempt.failed(count);
  }
  Let try_sign_in(std::int64_t teacher, bool right_pin) {
    return try_sign_in_from(phone, teacher, right_pin);
  }
  Let try_sign_in_from(const ClientKey& client, std::int64_t teacher, bool right_pin) {
    auto attempt = throttle.admit(client, teacher);
    if (!attempt) return let_of(attempt);
    settle(*attempt, teacher, right_pin);
    return Let::Through;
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

TEST(SignInThrottle, WrongTriesCountAsLongAsTheTeachersStoredCountsHoldThem) {
  ThrottleBench bench;
  const ClientKey other_phone = client_key(boost::asio::ip::make_address("192.168.1.41"));
  // Meera's PIN locked, and a wrong try on each of Ravi, Sita and two more.
  for (std::int64_t teacher : {1, 1, 1, 1, 1, 2, 3, 4, 5})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 6)), Let::TurnedAway);
  // Ten minutes on the lock no longer counts; the four wrong tries still stand in their counts.
  bench.now += std::chrono::minutes(10);
  ASSERT_EQ(bench.try_sign_in(6, false), Let::Through);
  bench.now += std::chrono::hours(1);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 7)), Let::TurnedAway);

  struct Clear {
    const char* name;
    std::function<void()> clear;
  };
  const Clear clears[] = {
      {"Ravi signs in on another phone",
       [&] { ASSERT_EQ(bench.try_sign_in_from(other_phone, 2, true), Let::Through); }},
      // The PC hears of it at Sita's next check, here a wrong try on another phone.
      {"the owner gives Sita a new PIN",
       [&] {
         bench.stored[3] = {};
         ASSERT_EQ(bench.try_sign_in_from(other_phone, 3, false), Let::Through);
       }},
  };
  std::int64_t next = 7;
  for (const Clear& c : clears) {
    SCOPED_TRACE(c.name);
    c.clear();
    EXPECT_EQ(bench.try_sign_in(next, false), Let::Through);
    EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, ++next)), Let::TurnedAway);
  }
}

}  // namespace
}  // namespace quorva::test
