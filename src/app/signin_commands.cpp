// The commands around the office sign-in: app_info, office_people, office_sign_in, office_sign_out,
// owner_create and pin_unlock.
#include "app/app.hpp"
#include "app/app_records.hpp"
#include "app/app_state.hpp"
#include "app/auth.hpp"
#include "app/centre.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "commands/call.hpp"
#include "platform/platform.hpp"

namespace quorva::commands {
namespace {

// The longest owner name check_owner_input accepts; it is passed to required_text as the limit.
constexpr std::size_t kOwnerNameMax = 60;

// Builds the start-up answer: the signed-in user re-read through refresh_user, whether an owner
// still has to be set up, and the centre. The lock is held only inside the inner block, and
// set_user runs after it with whatever info.user holds, so the session follows the refreshed user.
// With nobody signed in, info.user stays empty. Any failed read returns through TRY before
// set_user, leaving the session unchanged.
std::expected<AppInfo, AppError> app_info(AppState& state, platform::Platform& platform) {
  AppInfo info{.centre = std::nullopt,
               .user = std::nullopt,
               .needs_owner = false,
               .version = std::string(kAppVersion),
               .encrypted = true,
               .data_dir = state.data_dir.string(),
               .system = std::string(platform.system_name())};
  {
    auto db = state.db.lock();
    if (auto user = current_user(state)) info.user = TRY(refresh_user(**db, *user));
    info.needs_owner = TRY(owner_needed(**db));
    info.centre = TRY(load_centre(**db));
  }
  set_user(state, info.user);
  return info;
}

std::expected<std::vector<OfficePerson>, AppError> list_office_people(AppState& state) {
  auto db = state.db.lock();
  return TRY(office_people(**db));
}

// The role starts as Office and is replaced by staff_role. The PIN check, the role read and the
// audit row run under one hold of the lock. A wrong PIN or any failed step returns before
// set_user, so the current session stays as it was.
std::expected<OfficeUser, AppError> office_sign_in(AppState& state, std::int64_t staff_id,
                                                   std::string_view pin) {
  OfficeUser user{.id = staff_id, .name = {}, .role = AccessRole::Office};
  {
    auto db = state.db.lock();
    user.name = TRY(verify_pin(**db, Kind::Staff, staff_id, pin));
    user.role = TRY(staff_role(**db, staff_id));
    TRY(audit_sign_in(**db, staff_id));
  }
  set_user(state, user);
  return user;
}

// With nobody signed in, no audit row is written, and the session is still cleared.
void office_sign_out(AppState& state) {
  if (auto user = current_user(state)) {
    auto db = state.db.lock();
    (void)audit_sign_out(**db, user->id);  // the user is signed out whether or not the row is written
  }
  set_user(state, std::nullopt);
}

// Every problem of the set-up form at once, and the cleaned name, phone and PIN.
struct CleanOwner {
  std::string name;
  std::optional<std::string> phone;
  std::string pin;
};

// Each check adds to errors instead of returning, so the form gets every problem in one answer.
// The repeated PIN is compared, after trimming, only when the first PIN passed check_pin_rules, so
// a bad PIN is not reported again as a mismatch.
std::expected<CleanOwner, AppError> check_owner_input(const OwnerInput& input) {
  FieldErrors errors;
  std::string name = required_text(errors, "name", input.name, "name", kOwnerNameMax);
  std::optional<std::string> phone = mobile_number(errors, "phone", input.phone, true);
  std::optional<std::string> pin = check_pin_rules(errors, "pin", input.pin);
  if (pin && trim_white(input.pin_again) != *pin) errors.add_str("pinAgain", "The two PINs don't match.");
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return CleanOwner{std::move(name), std::move(phone), std::move(*pin)};
}

// owner_needed and create_owner_tx run under the same hold of the lock, so a second set-up call
// gets the "already set up" message. The input is checked only after that test. The phone view
// points into clean.phone, which lives until create_owner_tx returns. owner.id stays 0 until the
// new id is known.
std::expected<OfficeUser, AppError> owner_create(AppState& state, platform::Platform& platform,
                                                 const OwnerInput& input) {
  OfficeUser owner{.id = 0, .name = {}, .role = AccessRole::Owner};
  {
    auto db = state.db.lock();
    if (!TRY(owner_needed(**db)))
      return std::unexpected(AppError::failed("The owner is already set up. Sign in instead."));
    CleanOwner clean = TRY(check_owner_input(input));
    std::optional<std::string_view> phone;
    if (clean.phone) phone = *clean.phone;
    owner.id = TRY(create_owner_tx(**db, platform, clean.name, phone, clean.pin));
    owner.name = std::move(clean.name);
  }
  set_user(state, owner);
  return owner;
}

// require_owner runs before the lock is taken, so a refused caller never touches the database.
std::expected<void, AppError> pin_unlock(AppState& state, Kind kind, std::int64_t id) {
  TRY(require_owner(state, "unlock a PIN"));
  auto db = state.db.lock();
  TRY(unlock_pin_tx(**db, kind, id));
  return {};
}

// Each *_cmd reads its arguments from the call, and the first bad argument ends the call through
// TRY. It then runs the command and turns the result into JSON.
CallResult app_info_cmd(Call& call) {
  return to_json(TRY(app_info(call.state(), call.app().platform())));
}

CallResult office_people_cmd(Call& call) {
  return to_json(TRY(list_office_people(call.state())));
}

CallResult office_sign_in_cmd(Call& call) {
  // Both arguments are read before office_sign_in, so a missing staffId or pin never reaches the
  // PIN check.
  auto staff_id = TRY(call.integer("staffId"));
  auto pin = TRY(call.text("pin"));
  return to_json(TRY(office_sign_in(call.state(), staff_id, pin)));
}

CallResult office_sign_out_cmd(Call& call) {
  office_sign_out(call.state());
  return no_result();
}

CallResult owner_create_cmd(Call& call) {
  auto owner = TRY(call.record("owner", decode_owner_input));
  return to_json(TRY(owner_create(call.state(), call.app().platform(), owner)));
}

CallResult pin_unlock_cmd(Call& call) {
  // args::person_kind reads which Kind of person's PIN is unlocked, and id picks that person.
  auto kind = TRY(call.record("kind", args::person_kind));
  auto id = TRY(call.integer("id"));
  TRY(pin_unlock(call.state(), kind, id));
  return no_result();
}

// The name-to-handler table that signin_commands hands out. Only these six names are registered
// from this file.
const CommandRow kSigninCommands[] = {
    {"app_info", app_info_cmd},
    {"office_people", office_people_cmd},
    {"office_sign_in", office_sign_in_cmd},
    {"office_sign_out", office_sign_out_cmd},
    {"owner_create", owner_create_cmd},
    {"pin_unlock", pin_unlock_cmd},
};

}  // namespace

// The span covers the whole static array, which lives for the program's run.
std::span<const CommandRow> signin_commands() {
  return kSigninCommands;
}

}  // namespace quorva::commands
