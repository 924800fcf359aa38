/*
 * Checks the session rules of the signed-in program: who is signed in, what the sign-in and owner
 * checks refuse with, when an owner still has to be set up, and how a stored staff row refreshes a
 * signed-in user. Each test opens a fresh AppState over a fake platform in its own temporary
 * directory and signs users in and out with set_user. Sign-in is kept in two records, the state's
 * current user and a separate current-staff record. The tests check both records, and the fixture
 * clears both when it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "store/audit.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

const OfficeUser kOwner{1, "Asha", AccessRole::Owner};
const OfficeUser kOffice{2, "Ravi", AccessRole::Office};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = AppState::open(platform_);
    ASSERT_TRUE(opened) << opened.error();
    state_ = std::move(*opened);
  }
  void TearDown() override {
    // The current-staff record is reached without the state, so it is cleared on its own;
    // otherwise a sign-in from one test would still be seen by the next.
    if (state_) set_user(*state_, std::nullopt);
    set_current_staff(std::nullopt);
  }

  db::Db& db() { return **state_->db.lock(); }
  void exec(const std::string& sql) { ASSERT_TRUE(db().exec(sql)); }
  // Wraps refresh_user for cases that expect no database error. An error fails the test and still
  // returns nothing, so the caller's comparison runs instead of reading a missing value.
  std::optional<OfficeUser> refreshed(const OfficeUser& user) {
    auto got = refresh_user(db(), user);
    EXPECT_TRUE(got) << got.error().text();
    return got ? *got : std::nullopt;
  }

  test::TempDir dir_;
  test::FakePlatform platform_{dir_.path()};
  std::shared_ptr<AppState> state_;
};

TEST_F(Session, SignedOutMessageOpensWithTheWordsTheInterfaceLooksFor) {
  EXPECT_EQ(kSignedOutMessage, "You have been signed out. Please sign in again.");
  // The interface recognises the signed-out text by its opening words, so the full message must
  // begin with them.
  EXPECT_TRUE(kSignedOutMessage.starts_with(kSignedOutOpening));
  EXPECT_EQ(kSignedOutOpening, "You have been signed out");
}

TEST_F(Session, NobodySignedInAtStart) {
  EXPECT_EQ(current_user(*state_), std::nullopt);
  EXPECT_FALSE(current_staff().signed_in);
  auto signed_in = require_signed_in(*state_);
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error(), AppError::failed("You have been signed out. Please sign in again."));
  // With nobody signed in, the owner check answers with the signed-out message, not the owner-only
  // one.
  auto owner = require_owner(*state_, "unlock a PIN");
  ASSERT_FALSE(owner);
  EXPECT_EQ(owner.error(), AppError::failed("You have been signed out. Please sign in again."));
}

TEST_F(Session, OfficeUserIsRefusedOwnerOnlyCommands) {
  set_user(*state_, kOffice);
  EXPECT_EQ(require_signed_in(*state_), kOffice);
  struct Case {
    const char* action;
    const char* message;
  };
  // The owner-only refusal reads "Only the owner can " plus the action plus a full stop, so each
  // action text must work as the end of that sentence.
  const Case cases[] = {
      {"unlock a PIN", "Only the owner can unlock a PIN."},
      {"change the centre's details", "Only the owner can change the centre's details."},
      {"add office staff or change their pay and PINs",
       "Only the owner can add office staff or change their pay and PINs."},
  };
  for (const auto& c : cases) {
    auto got = require_owner(*state_, c.action);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), AppError::failed(c.message));
  }
}

TEST_F(Session, OwnerPassesBothChecks) {
  set_user(*state_, kOwner);
  EXPECT_EQ(require_signed_in(*state_), kOwner);
  EXPECT_EQ(require_owner(*state_, "unlock a PIN"), kOwner);
}

TEST_F(Session, SetUserUpdatesBothRecords) {
  set_user(*state_, kOwner);
  EXPECT_EQ(current_user(*state_), kOwner);
  EXPECT_TRUE(current_staff().signed_in);
  EXPECT_EQ(current_staff().staff_id, 1);

  set_user(*state_, kOffice);  // another sign-in replaces the first without a sign-out
  EXPECT_EQ(current_user(*state_), kOffice);
  EXPECT_EQ(current_staff().staff_id, 2);

  // The audit writer credits a system action to whoever is signed in, and to nobody after sign-out.
  ASSERT_TRUE(audit(db(), "system", std::nullopt, std::nullopt, "centre.update", std::nullopt));
  set_user(*state_, std::nullopt);
  EXPECT_EQ(current_user(*state_), std::nullopt);
  EXPECT_FALSE(current_staff().signed_in);
  ASSERT_TRUE(audit(db(), "system", std::nullopt, std::nullopt, "centre.update", std::nullopt));
  // The first row was written while Ravi (id 2) was signed in, so it carries kind staff and id 2
  // even though it was requested as system. The second, written after sign-out, keeps kind system
  // and no id.
  auto q = db().query("SELECT actor_kind, actor_id FROM audit_log ORDER BY id");
  ASSERT_TRUE(*q->next());
  EXPECT_EQ(q->text(0), "staff");
  EXPECT_EQ(q->opt_int64(1), 2);
  ASSERT_TRUE(*q->next());
  EXPECT_EQ(q->text(0), "system");
  EXPECT_EQ(q->opt_int64(1), std::nullopt);
}

TEST_F(Session, OwnerNeededTable) {
  struct Case {
    const char* name;
    const char* rows;  // staff rows inserted into an empty table
    bool want;
  };
  // An owner is needed unless at least one row is an owner with a PIN and active set to 1. Each of
  // the first five cases lacks one of the three, so the answer stays true.
  const Case cases[] = {
      {"empty staff table", "", true},
      {"inactive owner with PIN", "(1, 'Asha', 'owner', 'h', 0)", true},
      {"owner without PIN", "(1, 'Asha', 'owner', NULL, 1)", true},
      {"office staff with PIN", "(2, 'Ravi', 'office', 'h', 1)", true},
      {"all three",
       "(1, 'Asha', 'owner', 'h', 0), (2, 'Ravi', 'office', 'h', 1), (3, 'Ila', 'owner', NULL, 1)", true},
      {"active owner with PIN", "(1, 'Asha', 'owner', 'h', 1)", false},
      {"active owner with PIN among others",
       "(1, 'Asha', 'owner', 'h', 1), (2, 'Ravi', 'office', NULL, 0), (3, 'Ila', 'owner', NULL, 1)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM staff");
    // An empty rows text would leave a bare VALUES clause, which is not valid SQL, so the
    // empty-table case only deletes.
    if (*c.rows != '\0')
      exec(std::string("INSERT INTO staff (id, name, access_role, pin_hash, active) VALUES ") + c.rows);
    EXPECT_EQ(owner_needed(db()), c.want);
  }
}

// A user is looked up by id alone: the stored name and role replace the ones the caller holds, and
// a missing or inactive row gives no user.
TEST_F(Session, RefreshUser) {
  exec(
      "INSERT INTO staff (id, name, access_role, active) VALUES (1, 'Asha', 'owner', 1), "
      "(2, 'Ravi', 'office', 0)");
  // As stored.
  EXPECT_EQ(refreshed(kOwner), std::optional<OfficeUser>(kOwner));
  // Gone and inactive: nothing.
  EXPECT_EQ(refreshed(OfficeUser{9, "Gone", AccessRole::Owner}), std::optional<OfficeUser>());
  EXPECT_EQ(refreshed(kOffice), std::optional<OfficeUser>());
  // Renamed and demoted: the new name and role, the same id.
  exec("UPDATE staff SET name = 'Asha Rao', access_role = 'office' WHERE id = 1");
  EXPECT_EQ(refreshed(kOwner), std::optional<OfficeUser>(OfficeUser{1, "Asha Rao", AccessRole::Office}));
  // Promoted.
  exec("UPDATE staff SET access_role = 'owner', active = 1 WHERE id = 2");
  EXPECT_EQ(refreshed(kOffice), std::optional<OfficeUser>(OfficeUser{2, "Ravi", AccessRole::Owner}));
  // Only exactly "owner" is Owner (a text the schema's check would refuse, as from an odd file).
  exec(
      "PRAGMA ignore_check_constraints = ON; UPDATE staff SET access_role = 'Owner' WHERE id = 2; "
      "PRAGMA ignore_check_constraints = OFF");
  EXPECT_EQ(refreshed(kOffice), std::optional<OfficeUser>(OfficeUser{2, "Ravi", AccessRole::Office}));
}

TEST_F(Session, DatabaseErrorsGoBackToTheCaller) {
  // Renaming the table makes every staff query fail. Both functions must then return an error
  // starting "database error: " rather than a false or empty answer.
  exec("ALTER TABLE staff RENAME TO staff_old");
  auto needed = owner_needed(db());
  ASSERT_FALSE(needed);
  EXPECT_TRUE(needed.error().text().starts_with("database error: ")) << needed.error().text();
  auto refreshed = refresh_user(db(), kOwner);
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().text().starts_with("database error: ")) << refreshed.error().text();
}

}  // namespace
}  // namespace quorva
