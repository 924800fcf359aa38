#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "app/app_state.hpp"
#include "app/roles.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Who is signed in on the office PC, and the two checks every command body makes before its work.
// The sign-in lives in memory only: the program starts with nobody signed in.
namespace quorva {

// The answer of every command that needs somebody signed in when nobody is. The office interface
// recognises it by its opening words (kSignedOutOpening) and returns to the sign-in screen.
inline constexpr std::string_view kSignedOutMessage = "You have been signed out. Please sign in again.";
inline constexpr std::string_view kSignedOutOpening = "You have been signed out";

// A copy of the signed-in user, or nothing; holds the user mutex only for the copy.
std::optional<OfficeUser> current_user(AppState& state);

// The signed-in check: the signed-in user, or Failed kSignedOutMessage. Call it with the database
// mutex released, before anything else.
[[nodiscard]] std::expected<OfficeUser, AppError> require_signed_in(AppState& state);

// The check of an owner-only command: the signed-in owner, or Failed kSignedOutMessage when nobody
// is signed in, or Failed "Only the owner can {action}." for an office user.
[[nodiscard]] std::expected<OfficeUser, AppError> require_owner(AppState& state, std::string_view action);

// The check of a command anyone may run on a PC whose centre is not set up yet (the first run, a new PC)
// and only an owner afterwards: require_owner with the action once the centre is set up. Takes the
// database mutex only while it reads whether the centre is set up.
[[nodiscard]] std::expected<void, AppError> require_owner_once_set_up(AppState& state,
                                                                      std::string_view action);

// Replaces who is signed in: first the process-wide record the audit writer reads, then the user
// field; the two mutexes are never held together. Call it with the database mutex released.
void set_user(AppState& state, std::optional<OfficeUser> user);

// True while the centre has no active owner with a PIN (the first owner's set-up must show).
[[nodiscard]] std::expected<bool, DbError> owner_needed(db::Db& db);

// The user as the staff table now has them (name and role re-read), or nothing when their row is gone
// or inactive.
[[nodiscard]] std::expected<std::optional<OfficeUser>, DbError> refresh_user(db::Db& db,
                                                                             const OfficeUser& user);

}  // namespace quorva
