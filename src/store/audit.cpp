/*
 * Records audit rows and keeps the process-wide signed-in staff member that they may be credited
 * to. audit() passes its actor through credited_actor, which turns a "system" actor into the
 * signed-in staff member for office acts and for phone decisions. audit_uncredited always writes
 * "system", and audit_entity writes through audit() and then tags that same row with the entity it
 * concerns.
 */
#include "store/audit.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"

namespace quorva {
namespace {

// Guards signed_in_staff, which any thread may read or set through current_staff and
// set_current_staff.
std::mutex staff_mutex;
SignedInStaff signed_in_staff;

struct Actor {
  std::string_view kind;
  std::optional<std::int64_t> id;
};

// A phone decision is the office user's act even though it names the phone; other phone actions
// (a teacher's marking) stay the system's.
Actor credited_actor(std::string_view kind, std::optional<std::int64_t> id,
                     std::optional<std::int64_t> device_id, std::string_view action) {
  // An actor named by the caller is recorded as given; only "system" may be credited to staff.
  if (kind != "system") return {kind, id};
  SignedInStaff staff = current_staff();
  // With staff signed in, a system act with no device goes to staff, and so does one with device 5
  // and action "device.approve". The same act with device 5 and action "mark" stays "system".
  if (staff.signed_in && (!device_id || action.starts_with("device."))) return {"staff", staff.staff_id};
  return {kind, id};
}

std::expected<void, DbError> insert_audit_row(db::Db& db, const Actor& actor,
                                              std::optional<std::int64_t> device_id, std::string_view action,
                                              std::optional<std::string_view> detail) {
  return db.run(
      "INSERT INTO audit_log (at, actor_kind, actor_id, device_id, action, detail) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      now_stamp(), actor.kind, actor.id, device_id, action, detail);
}

}  // namespace

SignedInStaff current_staff() {
  std::lock_guard lock(staff_mutex);
  return signed_in_staff;
}

void set_current_staff(std::optional<std::int64_t> staff_id) {
  std::lock_guard lock(staff_mutex);
  // Signing out leaves signed_in false and the id at 0.
  signed_in_staff = {staff_id.has_value(), staff_id.value_or(0)};
}

std::expected<void, DbError> audit(db::Db& db, std::string_view actor_kind,
                                   std::optional<std::int64_t> actor_id,
                                   std::optional<std::int64_t> device_id, std::string_view action,
                                   std::optional<std::string_view> detail) {
  return insert_audit_row(db, credited_actor(actor_kind, actor_id, device_id, action), device_id, action,
                          detail);
}

std::expected<void, DbError> audit_uncredited(db::Db& db, std::string_view action,
                                              std::optional<std::string_view> detail) {
  // Skips credited_actor, so the row stays "system" even while staff are signed in.
  return insert_audit_row(db, {"system", std::nullopt}, std::nullopt, action, detail);
}

std::expected<void, DbError> audit_entity(db::Db& db, std::string_view action, std::string_view entity,
                                          std::int64_t entity_id, std::optional<std::string_view> detail) {
  // If the insert fails its error is returned and no update runs. Otherwise last_insert_rowid is
  // the id of the row audit just wrote.
  if (auto r = audit(db, "system", std::nullopt, std::nullopt, action, detail); !r) return r;
  return db.run("UPDATE audit_log SET entity = ?1, entity_id = ?2 WHERE id = ?3", entity, entity_id,
                db.last_insert_rowid());
}

std::string detail_text(const nlohmann::json& detail) {
  // Compact output, with non-ASCII kept as it is. Invalid UTF-8 is replaced rather than thrown on.
  return detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorva
