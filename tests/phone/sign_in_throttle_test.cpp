#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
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

// A throttle on a clock the test turns, and one phone's address.
struct ThrottleBench {
  SteadyMoment now{};
  SignInThrottle throttle{[this] { return now; }};
  ClientKey phone = client_key(boost::asio::ip::make_address("192.168.1.40"));

  Let try_sign_in(std::int64_t teacher, bool right_pin) {
    auto attempt = throttle.admit(phone, teacher);
    if (!attempt) return let_of(attempt);
    if (right_pin)
      attempt->succeeded();
    else
      attempt->failed();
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
  std::vector<SignInAttempt> in_flight;
  const auto admit = [&](std::int64_t teacher) {
    auto attempt = bench.throttle.admit(bench.phone, teacher);
    const Let let = let_of(attempt);
    if (attempt) in_flight.push_back(std::move(*attempt));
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
  for (SignInAttempt& attempt : in_flight)
    attempt.failed();
  in_flight.clear();
  EXPECT_EQ(admit(7), Let::TurnedAway);
  EXPECT_EQ(admit(1), Let::Through);
}

TEST(SignInThrottle, FailuresCountForTenMinutesOnTheSteadyClock) {
  ThrottleBench bench;
  for (std::int64_t teacher : {1, 2, 3, 4})
    ASSERT_EQ(bench.try_sign_in(teacher, false), Let::Through);
  bench.now += std::chrono::minutes(5);
  ASSERT_EQ(bench.try_sign_in(5, false), Let::Through);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 6)), Let::TurnedAway);
  bench.now += std::chrono::minutes(5) - std::chrono::seconds(1);
  EXPECT_EQ(let_of(bench.throttle.admit(bench.phone, 6)), Let::TurnedAway);
  // Ten minutes after the first four, only the fifth still counts.
  bench.now += std::chrono::seconds(1);
  EXPECT_EQ(bench.try_sign_in(6, false), Let::Through);
}

}  // namespace
}  // namespace quorva::test
