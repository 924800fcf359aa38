// save_centre: the centre's details, with the window title and the desktop shortcut that follow them.
#include "app/app.hpp"
#include "app/app_records.hpp"
#include "app/app_state.hpp"
#include "app/centre.hpp"
#include "app/session.hpp"
#include "app/shortcut.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

// Before the centre is set up anyone may save it (the first run); afterwards only an owner.
std::expected<void, AppError> allow_centre_change(AppState& state) {
  return require_owner_once_set_up(state, "change the centre's details");
}

std::expected<SaveCentreResult, AppError> save_centre(AppHandle& app, Window* window, AppState& state,
                                                      const CentreProfile& profile) {
  TRY(allow_centre_change(state));
  auto checked = check_centre(profile);
  if (!checked) return std::unexpected(AppError::invalid(checked.error()));
  auto db = state.db.lock();
  bool first_run = TRY(save_centre_tx(**db, *checked));
  if (window != nullptr) window->set_title(checked->name);
  auto shortcut = write_centre_shortcut(app.platform(), **db, checked->name);
  return SaveCentreResult{std::move(*checked), first_run, std::move(shortcut)};
}

CallResult save_centre_cmd(Call& call) {
  auto profile = TRY(call.record("profile", decode_centre_profile));
  return to_json(TRY(save_centre(call.app(), call.window(), call.state(), profile)));
}

const CommandRow kCentreCommands[] = {{"save_centre", save_centre_cmd}};

}  // namespace

std::span<const CommandRow> centre_commands() {
  return kCentreCommands;
}

}  // namespace quorva::commands
