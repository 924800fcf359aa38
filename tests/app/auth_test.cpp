/*
 * Tests PIN handling from end to end: the rules a new PIN must meet, Argon2id hashing and the
 * bounds a stored hash text must keep before it is read, and the check against teacher and staff
 * rows. The check counts wrong tries on the row, locks it at the fifth wrong try and writes one
 * audit row, and unlock_pin_tx clears the lock. The fixture hashes kPin once per suite and seeds a
 * new database in its own folder for each case. TearDown resets the process-wide signed-in staff
 * and test clock so no case inherits them. The split flow of pin_to_check, typed_pin_matches and
 * record_pin_check is tested against rows that change between its steps.
 */
#include <argon2.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/auth.hpp"
#include "base/clock.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

constexpr const char* kPin = "2580";
constexpr const char* kWrong = "9999";
constexpr const char* kLockedMessage =
    "This PIN is locked after 5 wrong tries. Ask the owner to unlock it on the Staff screen.";
constexpr const char* kNowLocked =
    "Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.";
constexpr const char* kNotOnStaff = "That person is no longer on the staff list.";

// Cases compare whole AppError values, so this must match the refusal verify_pin builds: an
// invalid error on the field "pin" carrying the exact message.
AppError pin_error(const std::string& message) {
  return AppError::invalid({Problem{"pin", message}});
}

// An encoded Argon2 text made with any parameters, for the texts a stored row must never get to use.
std::string argon2_text(argon2_type type, std::uint32_t version, std::uint32_t t, std::uint32_t m,
                        std::uint32_t p, std::size_t salt_len, std::size_t hash_len,
                        std::string_view pin = kPin) {
  // A fixed salt byte keeps the text repeatable; only salt_len matters, since it sets how long the
  // encoded salt is.
  std::vector<std::uint8_t> salt(salt_len, 0x42);
  // Even a 65-byte salt and a 65-byte hash encode to under 100 characters each, so 512 bytes holds
  // every text made here.
  std::vector<char> encoded(512);
  // With no raw hash buffer, argon2_hash writes only the encoded text into the buffer.
  int rc = argon2_hash(t, m, p, pin.data(), pin.size(), salt.data(), salt.size(), nullptr, hash_len,
                       encoded.data(), encoded.size(), type, version);
  // EXPECT rather than ASSERT, because an ASSERT cannot sit in a function that returns a value; on
  // failure the case still runs with whatever text the buffer holds.
  EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
  return encoded.data();
}

class Auth : public ::testing::Test {
 protected:
  // One real hash of kPin, shared by every case (each hash costs about 50 ms).
  static void SetUpTestSuite() {
    // The folder and platform live only long enough to make the one shared hash.
    test::TempDir dir;
    test::FakePlatform platform(dir.path());
    // Held by pointer, so the string exists only between SetUpTestSuite and TearDownTestSuite.
    hash_ = new std::string(hash_pin(platform, kPin));
  }
  static void TearDownTestSuite() {
    delete hash_;
    hash_ = nullptr;
  }

  void SetUp() override {
    // dir_ is per case, so every case starts from an empty database.
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    // ?1 binds the shared hash to both hashed rows. Teacher 12 is active with a PIN, 13 is active
    // with no PIN, and 14 is inactive with a PIN.
    ASSERT_TRUE(
        db_->run("INSERT INTO teachers (id, name, pay_type, pay_rate, pin_hash, active) VALUES "
                 "(12, 'Meera', 'per_class', 300, ?1, 1), (13, 'Nisha', 'monthly', 9000, NULL, 1), "
                 "(14, 'Gopal', 'per_hour', 400, ?1, 0)",
                 *hash_));
    // Staff 1 is an active owner, 2 is active office staff and 3 is an inactive owner, all with
    // kPin.
    ASSERT_TRUE(
        db_->run("INSERT INTO staff (id, name, access_role, pin_hash, active) VALUES "
                 "(1, 'Asha', 'owner', ?1, 1), (2, 'Ravi', 'office', ?1, 1), (3, 'Kamala', 'owner', ?1, 0)",
                 *hash_));
  }
  void TearDown() override {
    // Both are process-wide settings, so a case that sets them would otherwise leak them into the
    // next case.
    set_current_staff(std::nullopt);
    set_test_clock(std::nullopt);
  }

  // A query that yields no value reads as -1, which no case expects, so a missing row shows up as
  // a failed comparison.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }
  std::int64_t failed(const char* table, std::int64_t id) {
    // The table name is spliced into the SQL, so callers pass only the literal names "teachers"
    // and "staff".
    return count(std::string("SELECT failed_pins FROM ") + table + " WHERE id = " + std::to_string(id));
  }
  std::optional<std::string> locked_at(const char* table, std::int64_t id) {
    return *db_->one_text(std::string("SELECT locked_at FROM ") + table +
                          " WHERE id = " + std::to_string(id));
  }
  // The text is a raw SQL SET list and always applies to teacher 12.
  void set_teacher(const std::string& assignments) {
    ASSERT_TRUE(db_->exec("UPDATE teachers SET " + assignments + " WHERE id = 12"));
  }

  static std::string* hash_;
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

std::string* Auth::hash_ = nullptr;

struct RuleCase {
  const char* pin;
  std::optional<std::string> want;  // the cleaned PIN, or nothing
  const char* message;              // the problem when refused
};

// Each case runs check_pin_rules with the field name "newPin" and checks both the cleaned result
// and the problem list, which must carry that same field name.
TEST(AuthPinRules, Table) {
  const char* form = "The PIN must be 4 to 6 digits.";
  const char* easy = "That PIN is too easy to guess (like 1111 or 1234). Choose another.";
  // The table shows the rules. Spaces at the ends are trimmed, including Unicode spaces, but an
  // inner space is refused. Only ASCII digits count, and the length must be 4 to 6. One digit
  // repeated is refused, as is a run stepping up or down by one; a step between 9 and 0 does not
  // continue a run.
  const RuleCase cases[] = {
      {" 2580 ", "2580", nullptr},
      {"\t25803\n", "25803", nullptr},
      {"\xC2\xA0"
       "258036"
       "\xE3\x80\x80",
       "258036", nullptr},  // no-break and ideographic spaces
      {"25 80", std::nullopt, form},
      {"", std::nullopt, form},
      {"   ", std::nullopt, form},
      {"258", std::nullopt, form},
      {"2580369", std::nullopt, form},
      {"25a0", std::nullopt, form},
      {"२५८०", std::nullopt, form},      // Devanagari digits
      {"２５８０", std::nullopt, form},  // full-width digits
      {"-258", std::nullopt, form},
      {"1111", std::nullopt, easy},
      {"666666", std::nullopt, easy},
      {"1234", std::nullopt, easy},
      {"34567", std::nullopt, easy},
      {"012345", std::nullopt, easy},
      {"456789", std::nullopt, easy},
      {"4321", std::nullopt, easy},
      {"987654", std::nullopt, easy},
      {"543210", std::nullopt, easy},
      {"7890", "7890", nullptr},  // 9 to 0 is no run
      {"890123", "890123", nullptr},
      {"2109", "2109", nullptr},  // 0 to 9 is no run
      {"1098", "1098", nullptr},
      {"1212", "1212", nullptr},
      {"1357", "1357", nullptr},
      {"1235", "1235", nullptr},  // a run broken by its last digit
      {"98764", "98764", nullptr},
      {"11112", "11112", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    FieldErrors errors;
    auto got = check_pin_rules(errors, "newPin", c.pin);
    EXPECT_EQ(got, c.want);
    if (c.message == nullptr) {
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(errors.problems(), (std::vector<Problem>{{"newPin", c.message}}));
    }
  }
}

// check_pin_rules appends to the problems already in the form instead of replacing them, so the
// PIN problem comes second.
TEST(AuthPinRules, AddsToTheOtherProblemsOfTheForm) {
  FieldErrors errors;
  errors.add("name", "Enter the name.");
  EXPECT_FALSE(check_pin_rules(errors, "pin", "1234"));
  EXPECT_EQ(errors.problems().size(), 2u);
  EXPECT_EQ(errors.problems()[1].field, "pin");
}

// The length works out as 97 = 31 (prefix) + 22 (salt) + 1 ('$') + 43 (hash). The first '=' at
// index 11 is the one in "v=19", so neither part is padded. Two hashes of one PIN differ, so each
// call draws a new salt.
TEST_F(Auth, HashFormatAndFreshSalt) {
  test::FakePlatform platform(dir_.path());
  std::string first = hash_pin(platform, kPin);
  std::string second = hash_pin(platform, kPin);
  for (const std::string* h : {&first, &second, hash_}) {
    EXPECT_EQ(h->size(), 97u);
    EXPECT_TRUE(h->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *h;
    EXPECT_EQ(h->find('='), 11u) << "no padding in the salt or the hash";
    EXPECT_EQ(h->rfind('$'), 97u - 43u - 1u) << "22-character salt, 43-character hash";
    EXPECT_TRUE(pin_matches(*h, kPin));
    EXPECT_FALSE(pin_matches(*h, "2581"));
  }
  EXPECT_NE(first, second);
}

// The death test forks at the statement (gtest's default style): a child started afresh would make a
// folder of its own and, dying, leave it behind.
TEST_F(Auth, HashAbortsWhenTheRandomSourceFails) {
  // Setting random_error makes the fake platform's random source fail; the test expects hash_pin
  // to end the process with a message naming that error.
  test::FakePlatform platform(dir_.path());
  platform.random_error = "no entropy";
  EXPECT_DEATH(hash_pin(platform, kPin), "random source failed: no entropy");
}

// A right PIN yields the person's name; the typed PIN is trimmed the same way as in the rules.
TEST_F(Auth, RightPinGivesTheNameAndTrimsIt) {
  EXPECT_EQ(verify_pin(*db_, Kind::Teacher, 12, kPin), "Meera");
  EXPECT_EQ(verify_pin(*db_, Kind::Staff, 1, "  2580\t"), "Asha");
}

// Each wrong try adds one to failed_pins, and the message gives 5 minus the new count as the tries
// left. The fifth try sets locked_at and writes the single audit row. No call leaves a transaction
// open, even when it refuses.
TEST_F(Auth, FiveWrongTriesLockThePin) {
  // With the clock fixed, locked_at and the audit time can both be compared with now_stamp().
  set_test_clock(1765277100);
  const char* ladder[] = {
      "Wrong PIN. 4 tries left before it locks.", "Wrong PIN. 3 tries left before it locks.",
      "Wrong PIN. 2 tries left before it locks.", "Wrong PIN. 1 more wrong try will lock it.", kNowLocked};
  std::int64_t n = 0;
  for (const char* message : ladder) {
    SCOPED_TRACE(message);
    auto got = verify_pin(*db_, Kind::Teacher, 12, kWrong);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), pin_error(message));
    EXPECT_EQ(failed("teachers", 12), ++n);
    EXPECT_FALSE(db_->in_transaction());
    if (n < 5) {
      EXPECT_EQ(locked_at("teachers", 12), std::nullopt);
      EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    }
  }
  EXPECT_EQ(locked_at("teachers", 12), now_stamp());
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
  auto q = db_->query("SELECT actor_kind, actor_id, device_id, action, detail, at FROM audit_log");
  ASSERT_TRUE(*q->next());
  EXPECT_EQ(q->text(0), "teacher");
  EXPECT_EQ(q->opt_int64(1), 12);
  EXPECT_TRUE(q->is_null(2));
  EXPECT_EQ(q->text(3), "pin.locked");
  EXPECT_EQ(q->text(4), "Meera");
  EXPECT_EQ(q->text(5), now_stamp());

  // A sixth try, right or wrong, meets the lock and counts nothing.
  for (const char* pin : {kPin, kWrong}) {
    auto got = verify_pin(*db_, Kind::Teacher, 12, pin);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), pin_error(kLockedMessage));
  }
  EXPECT_EQ(failed("teachers", 12), 5);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
}

TEST_F(Auth, StaffLockIsCreditedToTheStaffMember) {
  set_current_staff(1);  // somebody else signed in does not take the row over
  // Starting at 4, one wrong try is enough to reach the lock.
  ASSERT_TRUE(db_->exec("UPDATE staff SET failed_pins = 4 WHERE id = 2"));
  auto got = verify_pin(*db_, Kind::Staff, 2, kWrong);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pin_error(kNowLocked));
  EXPECT_TRUE(locked_at("staff", 2).has_value());
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE actor_kind = 'staff' AND actor_id = 2 "
                  "AND action = 'pin.locked' AND detail = 'Ravi'"),
            1);
}

// A right PIN sets the count back to zero and adds no audit row.
TEST_F(Auth, RightPinResetsTheCount) {
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(verify_pin(*db_, Kind::Teacher, 12, kWrong));
  EXPECT_EQ(failed("teachers", 12), 3);
  EXPECT_EQ(verify_pin(*db_, Kind::Teacher, 12, kPin), "Meera");
  EXPECT_EQ(failed("teachers", 12), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

// A PIN compared without the database mutex is recorded on the person as they stand afterwards: wrong
// tries made meanwhile still count one by one, a lock made meanwhile stands over a right PIN, and a PIN
// changed meanwhile is compared again.
TEST_F(Auth, APinComparedApartIsRecordedOnThePersonAsTheyStandNow) {
  // pin_to_check takes the name and stored hash, and typed_pin_matches compares without the
  // database. record_pin_check then reads the row again, so the count goes from 3 to 4, not from
  // the copy's 0 to 1.
  const PinToCheck check = pin_to_check(*db_, Kind::Teacher, 12, kWrong).value();
  EXPECT_EQ(check.name, "Meera");
  EXPECT_FALSE(typed_pin_matches(check, kWrong));
  ASSERT_TRUE(db_->exec("UPDATE teachers SET failed_pins = 3 WHERE id = 12"));  // wrong tries meanwhile
  auto wrong = record_pin_check(*db_, Kind::Teacher, 12, check, false);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), pin_error("Wrong PIN. 1 more wrong try will lock it."));
  EXPECT_EQ(failed("teachers", 12), 4);

  const PinToCheck right = pin_to_check(*db_, Kind::Teacher, 12, kPin).value();
  EXPECT_TRUE(typed_pin_matches(right, kPin));
  // The lock set here is what record_pin_check meets, so the right PIN is refused.
  ASSERT_TRUE(db_->exec("UPDATE teachers SET locked_at = '2026-07-15T10:00:00' WHERE id = 12"));
  auto locked = record_pin_check(*db_, Kind::Teacher, 12, right, true);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), pin_error(kLockedMessage));

  ASSERT_TRUE(db_->exec("UPDATE teachers SET locked_at = NULL, failed_pins = 2 WHERE id = 12"));
  test::FakePlatform platform(dir_.path());
  ASSERT_TRUE(db_->run("UPDATE teachers SET pin_hash = ?1 WHERE id = 12", hash_pin(platform, "9317")));
  // The stored hash no longer matches the copy. The call succeeds holding no name and changes no
  // count, which stays at 2 until the new PIN is checked.
  auto changed = record_pin_check(*db_, Kind::Teacher, 12, right, true);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, std::nullopt);
  EXPECT_EQ(failed("teachers", 12), 2);  // nothing recorded for a PIN that is no longer theirs
  EXPECT_EQ(verify_pin(*db_, Kind::Teacher, 12, "9317"), "Meera");
  EXPECT_EQ(failed("teachers", 12), 0);
}

// sqlite3_total_changes counts rows changed on the connection; since it does not move, a right PIN
// at a count of zero skips the reset UPDATE.
TEST_F(Auth, RightPinAtZeroWritesNothing) {
  const int before = sqlite3_total_changes(db_->raw());
  EXPECT_EQ(verify_pin(*db_, Kind::Teacher, 12, kPin), "Meera");
  EXPECT_EQ(sqlite3_total_changes(db_->raw()), before);
}

// A blank PIN is refused before the row is looked up, so even the unknown id 999 gets the same
// message, and nothing is counted.
TEST_F(Auth, EmptyPinCountsNothing) {
  for (const char* pin : {"", "   ", "\t\n"}) {
    for (std::int64_t id : {12, 999}) {
      auto got = verify_pin(*db_, Kind::Teacher, id, pin);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), pin_error("Enter your PIN."));
    }
  }
  EXPECT_EQ(failed("teachers", 12), 0);
}

struct RefusalCase {
  const char* name;
  Kind kind;
  std::int64_t id;
  const char* setup;  // SQL run first, or null
  AppError want;
};

// The cases fix the order of refusals: unknown, then inactive (even when locked), then locked
// (even with no PIN), then no PIN. None of them writes to the database.
TEST_F(Auth, RefusalsBeforeThePinIsLookedAt) {
  const RefusalCase cases[] = {
      {"unknown teacher", Kind::Teacher, 999, nullptr, AppError::failed(kNotOnStaff)},
      {"unknown staff", Kind::Staff, 999, nullptr, AppError::failed(kNotOnStaff)},
      {"inactive teacher", Kind::Teacher, 14, nullptr,
       AppError::failed("Gopal is marked as no longer working here.")},
      {"inactive owner", Kind::Staff, 3, nullptr,
       AppError::failed("Kamala is marked as no longer working here.")},
      {"inactive before locked", Kind::Teacher, 14,
       "UPDATE teachers SET failed_pins = 5, locked_at = '2026-01-01T00:00:00' WHERE id = 14",
       AppError::failed("Gopal is marked as no longer working here.")},
      {"no PIN", Kind::Teacher, 13, nullptr,
       pin_error("Nisha has no PIN yet. The owner can set one on the Staff screen.")},
      {"locked before no PIN", Kind::Teacher, 13,
       "UPDATE teachers SET failed_pins = 5, locked_at = '2026-01-01T00:00:00' WHERE id = 13",
       pin_error(kLockedMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup != nullptr) {
      ASSERT_TRUE(db_->exec(c.setup));
    }
    const int before = sqlite3_total_changes(db_->raw());
    auto got = verify_pin(*db_, c.kind, c.id, kWrong);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
    EXPECT_EQ(sqlite3_total_changes(db_->raw()), before);
  }
}

TEST_F(Auth, QueryErrorIsFailedWithItsText) {
  // Renaming the table makes the lookup query fail. The result is a failed error, not an invalid
  // one, and its text starts with "database error: ".
  ASSERT_TRUE(db_->exec("ALTER TABLE teachers RENAME TO teachers_old"));
  auto got = verify_pin(*db_, Kind::Teacher, 12, kPin);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().is_invalid());
  EXPECT_TRUE(got.error().message().starts_with("database error: ")) << got.error().message();
}

TEST_F(Auth, NonPhcTextMakesEveryTryWrong) {
  // A stored text that is not a PHC text never matches, so even the right PIN counts as wrong and
  // the fifth try locks.
  set_teacher("pin_hash = '2580'");
  for (int i = 1; i <= 4; ++i) {
    auto got = verify_pin(*db_, Kind::Teacher, 12, kPin);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is_invalid());
  }
  auto got = verify_pin(*db_, Kind::Teacher, 12, kPin);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pin_error(kNowLocked));
  EXPECT_TRUE(locked_at("teachers", 12).has_value());
}

// Mend: a stored text is read only when it is a bounded Argon2id PHC text, so a restored or damaged
// file can't make a check allocate gigabytes or run for minutes.
TEST_F(Auth, StoredTextOutsideTheBoundsIsAWrongPin) {
  const std::string& good = *hash_;
  // The helper swaps the first occurrence of from in the good hash; each use changes one part and
  // leaves the rest valid.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"4 GiB of memory", with("m=19456", "m=4194304")},
      {"1000 passes", with("t=2", "t=1000")},
      {"16 lanes", with("p=1", "p=16")},
      {"argon2i", with("$argon2id$", "$argon2i$")},
      {"version 16", with("v=19", "v=16")},
      {"no version", with("$v=19", "")},
      {"leading zero", with("m=19456", "m=019456")},
      {"sign", with("t=2", "t=+2")},
      {"parameters out of order", with("m=19456,t=2", "t=2,m=19456")},
      {"extra parameter", with("p=1", "p=1,data=abc")},
      {"padded hash", good + "="},
      {"trailing part", good + "$AAAA"},
      {"empty", ""},
      {"plain PIN", kPin},
      {"huge", std::string(100000, 'A')},
      // Real Argon2 texts of the right PIN, each just outside a bound: refused before Argon2 runs.
      {"t=11", argon2_text(Argon2_id, ARGON2_VERSION_13, 11, 8, 1, 16, 32)},
      {"p=5", argon2_text(Argon2_id, ARGON2_VERSION_13, 1, 40, 5, 16, 32)},
      {"m=65537", argon2_text(Argon2_id, ARGON2_VERSION_13, 1, 65537, 1, 16, 32)},
      {"argon2i of the PIN", argon2_text(Argon2_i, ARGON2_VERSION_13, 2, 64, 1, 16, 32)},
      {"argon2d of the PIN", argon2_text(Argon2_d, ARGON2_VERSION_13, 2, 64, 1, 16, 32)},
      {"version 16 of the PIN", argon2_text(Argon2_id, ARGON2_VERSION_10, 2, 64, 1, 16, 32)},
      {"4-byte salt", std::string(good).replace(31, 22, "QkJCQg")},
      {"65-byte salt", argon2_text(Argon2_id, ARGON2_VERSION_13, 2, 64, 1, 65, 32)},
      {"8-byte hash", argon2_text(Argon2_id, ARGON2_VERSION_13, 2, 64, 1, 16, 8)},
      {"65-byte hash", argon2_text(Argon2_id, ARGON2_VERSION_13, 2, 64, 1, 16, 65)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pin_matches(c.text, kPin)) << c.text;
  }
  // At the bounds the text is read and the right PIN passes.
  const std::string edges[] = {
      argon2_text(Argon2_id, ARGON2_VERSION_13, 10, 8, 1, 16, 32),
      argon2_text(Argon2_id, ARGON2_VERSION_13, 1, 65536, 4, 16, 32),
      argon2_text(Argon2_id, ARGON2_VERSION_13, 1, 32, 4, 8, 16),
      argon2_text(Argon2_id, ARGON2_VERSION_13, 1, 32, 1, 64, 64),
  };
  // Together with the refused cases, these fix the bounds. t may be up to 10 (11 is refused), m up
  // to 65536 (65537 is refused) and p up to 4 (5 is refused). A salt of 8 to 64 bytes is read,
  // while 4 or 65 bytes are refused. A hash of 16 to 64 bytes is read, while 8 or 65 bytes are
  // refused.
  for (const auto& text : edges) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(pin_matches(text, kPin));
    EXPECT_FALSE(pin_matches(text, "2581"));
  }

  // Through the check: the right PIN against such a row is counted as a wrong try.
  ASSERT_TRUE(db_->run("UPDATE teachers SET pin_hash = ?1 WHERE id = 12", with("m=19456", "m=4194304")));
  // A row holding a text outside the bounds is treated like a wrong PIN: it counts one try and
  // shows 4 left.
  auto got = verify_pin(*db_, Kind::Teacher, 12, kPin);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pin_error("Wrong PIN. 4 tries left before it locks."));
  EXPECT_EQ(failed("teachers", 12), 1);
}

// Mend: a count already at or past the threshold without a lock (a restored file) never answers
// "-1 tries left": the wrong try locks the PIN.
TEST_F(Auth, CountPastTheThresholdWithoutLockLocksNow) {
  // A count past the threshold is read as the threshold, however large a damaged file makes it.
  for (std::int64_t stored :
       {std::int64_t{4}, std::int64_t{5}, std::int64_t{7}, std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(stored);
    // The count is clamped to 5 before one is added. Stored 4 becomes 5, while 5, 7 and the int64
    // maximum all become 6, so the maximum cannot overflow. Each case locks and writes one audit
    // row.
    set_teacher("failed_pins = " + std::to_string(stored) + ", locked_at = NULL");
    // The audit table is emptied each round so the count of one checks only this round's lock.
    ASSERT_TRUE(db_->exec("DELETE FROM audit_log"));
    auto got = verify_pin(*db_, Kind::Teacher, 12, kWrong);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), pin_error(kNowLocked));
    EXPECT_EQ(failed("teachers", 12), std::min(stored, kPinLockThreshold) + 1);
    EXPECT_TRUE(locked_at("teachers", 12).has_value());
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'pin.locked'"), 1);
  }
  // A negative count counts from zero.
  set_teacher("failed_pins = -3, locked_at = NULL");
  // Clamped to 0, a count of -3 becomes 1 after the try, so 4 tries remain.
  auto got = verify_pin(*db_, Kind::Teacher, 12, kWrong);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pin_error("Wrong PIN. 4 tries left before it locks."));
  EXPECT_EQ(failed("teachers", 12), 1);
}

TEST_F(Auth, RecordWrongPinBelowTheThresholdWritesNoLock) {
  // The 4 passed here ends up as staff 2's failed_pins. Being below 5, it writes neither a lock
  // nor an audit row.
  ASSERT_TRUE(record_wrong_pin(*db_, Kind::Staff, 4, 2, "Ravi"));
  EXPECT_EQ(failed("staff", 2), 4);
  EXPECT_EQ(locked_at("staff", 2), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
}

// stored_wrong_tries clamps the count into 0 to 5 and takes locked only from locked_at, so the
// int64 maximum reads as 5 but unlocked. An unknown id reads as 0 and unlocked, not as an error.
TEST_F(Auth, StoredWrongTriesAreTheCountAndTheLockAsTheyStand) {
  struct Case {
    const char* assignments;
    std::int64_t count;
    bool locked;
  };
  const Case cases[] = {
      {"failed_pins = 0, locked_at = NULL", 0, false},
      {"failed_pins = 3, locked_at = NULL", 3, false},
      {"failed_pins = 5, locked_at = '2026-12-09T10:00:00'", 5, true},
      {"failed_pins = -2, locked_at = NULL", 0, false},
      {"failed_pins = 9223372036854775807, locked_at = NULL", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assignments);
    set_teacher(c.assignments);
    const WrongTries stored = stored_wrong_tries(*db_, Kind::Teacher, 12).value();
    EXPECT_EQ(stored.count, c.count);
    EXPECT_EQ(stored.locked, c.locked);
  }
  const WrongTries gone = stored_wrong_tries(*db_, Kind::Teacher, 999).value();
  EXPECT_EQ(gone.count, 0);
  EXPECT_FALSE(gone.locked);
}

TEST_F(Auth, UnlockOfAnUnknownIdWritesNothing) {
  // The raw error is turned into an AppError with AppError::from. For an unknown id, no audit row
  // is written and no transaction is left open.
  auto got = unlock_pin_tx(*db_, Kind::Teacher, 999);
  ASSERT_FALSE(got);
  EXPECT_EQ(AppError::from(got.error()), AppError::failed(kNotOnStaff));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
  EXPECT_FALSE(db_->in_transaction());
}

TEST_F(Auth, UnlockClearsTheLock) {
  // Unlocking zeroes the count and clears locked_at. With no one signed in, the audit actor is
  // "system" with no id, and the detail is kind:id.
  set_teacher("failed_pins = 5, locked_at = '2026-12-09T10:00:00'");
  ASSERT_TRUE(unlock_pin_tx(*db_, Kind::Teacher, 12));
  EXPECT_EQ(failed("teachers", 12), 0);
  EXPECT_EQ(locked_at("teachers", 12), std::nullopt);
  EXPECT_EQ(verify_pin(*db_, Kind::Teacher, 12, kPin), "Meera");
  auto q = db_->query("SELECT actor_kind, actor_id, device_id, action, detail FROM audit_log");
  ASSERT_TRUE(*q->next());
  EXPECT_EQ(q->text(0), "system");
  EXPECT_TRUE(q->is_null(1));
  EXPECT_TRUE(q->is_null(2));
  EXPECT_EQ(q->text(3), "pin.unlock");
  EXPECT_EQ(q->text(4), "teacher:12");
}

// A row that was never locked still unlocks and is audited, this time credited to the signed-in
// owner.
TEST_F(Auth, UnlockOfAnUnlockedPinSucceedsAndIsCreditedToTheSignedInOwner) {
  set_current_staff(1);
  ASSERT_TRUE(unlock_pin_tx(*db_, Kind::Staff, 2));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE actor_kind = 'staff' AND actor_id = 1 "
                  "AND action = 'pin.unlock' AND detail = 'staff:2'"),
            1);
}

TEST_F(Auth, OwnerApprovalNeedsAnActiveOwner) {
  // Office staff, an inactive owner and an unknown id all get the same ownerId problem, and no
  // count is touched on any staff row.
  for (std::int64_t id : {2, 3, 999}) {
    SCOPED_TRACE(id);
    auto got = check_owner_approval(*db_, {id, kWrong});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), AppError::invalid({Problem{"ownerId", "Choose the owner who is approving."}}));
  }
  EXPECT_EQ(count("SELECT sum(failed_pins) FROM staff"), 0);
}

// Approval returns the owner's name. A wrong PIN counts on that owner's row, and a blank PIN gets
// the same refusal as verify_pin.
TEST_F(Auth, OwnerApprovalChecksTheOwnersPin) {
  EXPECT_EQ(check_owner_approval(*db_, {1, kPin}), "Asha");
  auto got = check_owner_approval(*db_, {1, kWrong});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pin_error("Wrong PIN. 4 tries left before it locks."));
  EXPECT_EQ(failed("staff", 1), 1);
  auto empty = check_owner_approval(*db_, {1, " "});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), pin_error("Enter your PIN."));
}

}  // namespace
}  // namespace quorva
