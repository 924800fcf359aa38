/*
 * Tests the audit helpers and in_transaction on a fresh test database per test. audit writes one
 * audit_log row, whose actor can be replaced by the staff member marked with set_current_staff.
 * audit_entity adds an entity name and id to its own row. in_transaction runs a callback and keeps
 * its writes, audit row included, only when both the callback and the commit succeed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/clock.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

class TransactionAudit : public ::testing::Test {
 protected:
  // Teacher 3 and their device 1 are the ids the actor cases pass for a teacher and a phone.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    ASSERT_TRUE(
        db_->exec("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (3, 'Meera', 'per_class', 300);"
                  "INSERT INTO teacher_devices (id, teacher_id, token_hash, created_at) VALUES (1, 3, 'h', "
                  "'2026-12-01T09:00:00');"));
  }
  // The signed-in staff member is not held by the fixture, so it is cleared after each test so
  // that it cannot reach the next.
  void TearDown() override { set_current_staff(std::nullopt); }

  // Gives -1 when the query yields NULL, so a missing count cannot pass as 0.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

// signed_in is who set_current_staff marks; kind, actor_id, device_id and action go to audit;
// want_kind and want_id are the actor the row must end up with.
struct ActorCase {
  const char* name;
  std::optional<std::int64_t> signed_in;
  const char* kind;
  std::optional<std::int64_t> actor_id;
  std::optional<std::int64_t> device_id;
  const char* action;
  const char* want_kind;
  std::optional<std::int64_t> want_id;
};

// As the cases show, a system actor becomes the signed-in staff member, even when an id is passed,
// and stays system when nobody is signed in. With a device, only actions beginning with "device."
// are credited to the user, so "device" alone or a phone's attendance stays the system's. Teacher
// and staff actors are kept as passed, and the device id is stored unchanged in every case.
TEST_F(TransactionAudit, ActorRule) {
  const ActorCase cases[] = {
      {"system while an owner is signed in", 5, "system", {}, {}, "centre.update", "staff", 5},
      {"system with nobody signed in", {}, "system", {}, {}, "centre.setup", "system", {}},
      {"a passed id is replaced by the user's", 5, "system", 8, {}, "pin.unlock", "staff", 5},
      {"phone decision credited to the user", 5, "system", {}, 1, "device.approve", "staff", 5},
      {"phone decision with nobody signed in", {}, "system", {}, 1, "device.reject", "system", {}},
      {"a phone's marking stays the system's", 5, "system", {}, 1, "attendance.save", "system", {}},
      {"a short action never matches device.", 5, "system", {}, 1, "device", "system", {}},
      {"a teacher is never replaced", 5, "teacher", 3, 1, "attendance.save", "teacher", 3},
      {"a staff actor is kept", 5, "staff", 9, {}, "sign_in", "staff", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_current_staff(c.signed_in);
    ASSERT_TRUE(audit(*db_, c.kind, c.actor_id, c.device_id, c.action, "d"));
    // Rows pile up across cases, so the newest one is the row this case wrote.
    auto q =
        db_->query("SELECT actor_kind, actor_id, device_id, action FROM audit_log ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(*q->next());
    EXPECT_EQ(q->text(0), c.want_kind);
    EXPECT_EQ(q->opt_int64(1), c.want_id);
    EXPECT_EQ(q->opt_int64(2), c.device_id);
    EXPECT_EQ(q->text(3), c.action);
  }
}

// Its own suite, so that it runs under UTC too.
class AuditDates : public TransactionAudit {};

// The pinned clock sets the time audit stamps. The stored text is local time with no zone, 19
// characters long, so under Asia/Kolkata the same instant reads 5 h 30 min later than under UTC.
// In any other zone only the length is checked, and a nullopt detail must be stored as NULL.
TEST_F(AuditDates, RowIsStampedWithLocalTime) {
  set_test_clock(1765277100);  // 2025-12-09T10:45:00Z
  ASSERT_TRUE(audit(*db_, "system", {}, {}, "centre.update", std::nullopt));
  set_test_clock(std::nullopt);
  std::string at = db_->one_text("SELECT at FROM audit_log")->value_or("");
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && std::string(tz) == "Asia/Kolkata") {
    EXPECT_EQ(at, "2025-12-09T16:15:00");
  }
  if (tz != nullptr && std::string(tz) == "UTC") {
    EXPECT_EQ(at, "2025-12-09T10:45:00");
  }
  EXPECT_EQ(at.size(), 19u);
  EXPECT_TRUE(db_->one_int("SELECT detail IS NULL FROM audit_log")->value());
}

// Only the middle row gets entity payment and id 42. The audit rows before and after show "-" for
// both, so audit_entity marks nothing beyond its own row.
TEST_F(TransactionAudit, AuditEntityMarksOnlyItsOwnRow) {
  ASSERT_TRUE(audit(*db_, "system", {}, {}, "centre.update", "{}"));
  ASSERT_TRUE(audit_entity(*db_, "payment.take", "payment", 42, "{\"amount\":500}"));
  ASSERT_TRUE(audit(*db_, "system", {}, {}, "centre.update", "{}"));
  EXPECT_EQ(*db_->one_text("SELECT group_concat(ifnull(entity, '-') || ':' || ifnull(entity_id, '-'), ',') "
                           "FROM (SELECT * FROM audit_log ORDER BY id)"),
            "-:-,payment:42,-:-");
}

// The callback's value 7 comes back as the result, and both the holiday and its audit row are
// committed.
TEST_F(TransactionAudit, CommitsWorkWithItsAuditRow) {
  auto result = in_transaction(*db_, [](db::Db& tx) -> std::expected<int, DbError> {
    if (auto r = tx.run("INSERT INTO holidays (date, name) VALUES ('2026-12-25', 'Christmas')"); !r)
      return std::unexpected(r.error());
    if (auto r = audit(tx, "system", {}, {}, "holiday.create", "{}"); !r) return std::unexpected(r.error());
    return 7;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 7);
  EXPECT_EQ(count("SELECT count(*) FROM holidays"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
}

// Each case fails after the holiday and its audit row are written. The failures are a NOT NULL
// breach, an error the callback makes itself, and a reference to the missing teacher 99 that is
// checked only at COMMIT because foreign keys were deferred. Each must come back as the result's
// text, end the transaction and leave no holiday, subject or audit row.
TEST_F(TransactionAudit, AnyFailureLeavesNoRowsAndNoAuditRow) {
  struct FailCase {
    const char* name;
    std::function<std::expected<void, DbError>(db::Db&)> fail;
    std::string want;
  };
  const FailCase cases[] = {
      {"a failing statement",
       [](db::Db& tx) { return tx.run("INSERT INTO holidays (date) VALUES ('2026-12-26')"); },
       "database error: NOT NULL constraint failed: holidays.name"},
      {"a module's own error",
       [](db::Db&) -> std::expected<void, DbError> {
         return std::unexpected(DbError(AppError::failed("That holiday is already on the list.")));
       },
       "That holiday is already on the list."},
      // With deferred foreign keys the broken reference only shows at COMMIT.
      {"a failed commit",
       [](db::Db& tx) {
         if (auto r = tx.exec("PRAGMA defer_foreign_keys = ON"); !r) return r;
         return tx.run("INSERT INTO teacher_subjects (teacher_id, subject) VALUES (99, 'Maths')");
       },
       "database error: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = in_transaction(*db_, [&](db::Db& tx) -> std::expected<void, DbError> {
      if (auto r = tx.run("INSERT INTO holidays (date, name) VALUES ('2026-12-25', 'Christmas')"); !r)
        return r;
      if (auto r = audit(tx, "system", {}, {}, "holiday.create", "{}"); !r) return r;
      return c.fail(tx);
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.want);
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(count("SELECT count(*) FROM holidays"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM teacher_subjects"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
  }
}

// An AppError wrapped in DbError comes back equal to what the callback made, its field errors
// included.
TEST_F(TransactionAudit, ModuleErrorReachesTheCommandUnchanged) {
  auto result = in_transaction(*db_, [](db::Db&) -> std::expected<void, DbError> {
    return std::unexpected(DbError(AppError::invalid({{"name", "Enter the name."}})));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(AppError::from(result.error()), AppError::invalid({{"name", "Enter the name."}}));
}

}  // namespace
}  // namespace quorva
