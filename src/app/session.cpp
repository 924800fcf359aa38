/*
 * Keeps the signed-in user in AppState's mutex-guarded field and builds the permission checks on
 * it. require_owner builds on require_signed_in, and require_owner_once_set_up first reads whether
 * the centre is set up. set_user updates the process-wide staff record and then the field, never
 * holding both locks.
 */
#include "app/session.hpp"

#include <string>
#include <utility>

#include "app/centre.hpp"
#include "store/audit.hpp"

namespace quorva {

std::optional<OfficeUser> current_user(AppState& state) {
  // The lock guard is a temporary, so the user mutex is held only while the copy is made.
  return *state.user.lock();
}

std::expected<OfficeUser, AppError> require_signed_in(AppState& state) {
  std::optional<OfficeUser> user = current_user(state);
  if (!user) return std::unexpected(AppError::failed(std::string(kSignedOutMessage)));
  return std::move(*user);
}

std::expected<OfficeUser, AppError> require_owner(AppState& state, std::string_view action) {
  auto user = require_signed_in(state);
  // Passes the signed-out error on unchanged.
  if (!user) return user;
  if (user->role != AccessRole::Owner)
    return std::unexpected(AppError::failed("Only the owner can " + std::string(action) + "."));
  return user;
}

std::expected<void, AppError> require_owner_once_set_up(AppState& state, std::string_view action) {
  bool set_up = false;
  {
    auto db = state.db.lock();
    auto centre = load_centre(**db);
    if (!centre) return std::unexpected(AppError::from(centre.error()));
    set_up = centre->has_value();
  }
  if (set_up) {
    if (auto owner = require_owner(state, action); !owner) return std::unexpected(owner.error());
  }
  return {};
}

void set_user(AppState& state, std::optional<OfficeUser> user) {
  // The audit writer's record changes first, before the field.
  set_current_staff(user ? std::optional<std::int64_t>(user->id) : std::nullopt);
  std::optional<OfficeUser> old;
  {
    auto guard = state.user.lock();
    // The old user moves out under the lock; its destructor runs after the guard is released.
    old = std::exchange(*guard, std::move(user));
  }
  // The old value is dropped here, outside the mutex.
}

std::expected<bool, DbError> owner_needed(db::Db& db) {
  auto count = db.one_int(
      "SELECT count(*) FROM staff WHERE access_role = 'owner' AND active = 1 AND pin_hash IS NOT NULL");
  if (!count) return std::unexpected(count.error());
  // A missing count row counts as zero, so an owner is needed.
  return count->value_or(0) == 0;
}

std::expected<std::optional<OfficeUser>, DbError> refresh_user(db::Db& db, const OfficeUser& user) {
  auto q = db.query("SELECT name, access_role, active FROM staff WHERE id = ?1", user.id);
  if (!q) return std::unexpected(q.error());
  auto row = q->next();
  if (!row) return std::unexpected(row.error());
  // A missing row and an inactive one both give nothing rather than an error.
  if (!*row || q->int64(2) == 0) return std::optional<OfficeUser>{};
  // Keeps the id and re-reads the name and role, so a role change applies without signing in
  // again.
  return std::optional<OfficeUser>(OfficeUser{user.id, q->text(0), role_from_text(q->text(1))});
}

}  // namespace quorva
