/*
 * Converts roles and kinds to and from their stored text, lists and reads office staff, and writes
 * the first owner and the sign-in and sign-out audit rows. The conversions are lenient where a
 * wrong guess is harmless: any role text but "owner" reads as Office. Each writer runs in a
 * transaction of its own.
 */
#include "app/roles.hpp"

#include "app/auth.hpp"
#include "base/result.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {

std::string_view role_text(AccessRole role) {
  return role == AccessRole::Owner ? "owner" : "office";
}

// Empty or unknown text gives Office, so an odd stored value never grants owner rights.
AccessRole role_from_text(std::string_view text) {
  return text == "owner" ? AccessRole::Owner : AccessRole::Office;
}

std::string_view kind_text(Kind kind) {
  return kind == Kind::Teacher ? "teacher" : "staff";
}

// Strict, unlike role_from_text: unknown text gives nothing.
std::optional<Kind> kind_from_text(std::string_view text) {
  if (text == "teacher") return Kind::Teacher;
  if (text == "staff") return Kind::Staff;
  return std::nullopt;
}

std::string_view kind_table(Kind kind) {
  return kind == Kind::Teacher ? "teachers" : "staff";
}

std::expected<std::vector<OfficePerson>, DbError> office_people(db::Db& db) {
  // "access_role = 'owner' DESC" sorts owners (1) before others (0), then names
  // case-insensitively; the last two columns are 0/1 flags.
  auto q =
      TRY(db.query("SELECT id, name, access_role, job_title, pin_hash IS NOT NULL, locked_at IS NOT NULL\n"
                   "FROM staff WHERE active = 1 ORDER BY access_role = 'owner' DESC, name COLLATE NOCASE"));
  std::vector<OfficePerson> people;
  while (TRY(q.next()))
    people.push_back(
        {q.int64(0), q.text(1), role_from_text(q.text(2)), q.opt_text(3), q.int64(4) != 0, q.int64(5) != 0});
  return people;
}

std::expected<AccessRole, DbError> staff_role(db::Db& db, std::int64_t staff_id) {
  auto role = TRY(db.one_text("SELECT access_role FROM staff WHERE id = ?1", staff_id));
  // A missing row reads as empty text and so as Office.
  return role_from_text(role.value_or(""));
}

std::expected<std::int64_t, DbError> create_owner_tx(db::Db& db, platform::Platform& platform,
                                                     std::string_view name,
                                                     std::optional<std::string_view> phone,
                                                     std::string_view pin) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<std::int64_t, DbError> {
    // The hash is computed inside the transaction; per its declaration, hash_pin aborts rather
    // than returning an error.
    std::string hash = hash_pin(platform, pin);
    TRY(
        tx.run("INSERT INTO staff (name, job_title, access_role, phone, pin_hash) "
               "VALUES (?1, 'Owner', 'owner', ?2, ?3)",
               name, phone, hash));
    // Read right after the insert on the same connection, so it is the new owner's id.
    std::int64_t id = tx.last_insert_rowid();
    TRY(audit(tx, "staff", id, std::nullopt, "owner.create", name));
    return id;
  });
}

namespace {

// Writes one audit row with no detail, in a transaction of its own.
std::expected<void, DbError> audit_staff_action(db::Db& db, std::int64_t staff_id, std::string_view action) {
  return in_transaction(
      db, [&](db::Db& tx) { return audit(tx, "staff", staff_id, std::nullopt, action, std::nullopt); });
}

}  // namespace

std::expected<void, DbError> audit_sign_in(db::Db& db, std::int64_t staff_id) {
  return audit_staff_action(db, staff_id, "sign_in");
}

std::expected<void, DbError> audit_sign_out(db::Db& db, std::int64_t staff_id) {
  return audit_staff_action(db, staff_id, "sign_out");
}

}  // namespace quorva
