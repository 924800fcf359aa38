// The dashboard command.
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/dashboard_records.hpp"

namespace quorva::commands {
namespace {

// Requires a signed-in user before the lock is taken. The lock guard lives until dashboard_of
// returns, so the lock is held for the whole build.
std::expected<Dashboard, AppError> dashboard(AppState& state, platform::Platform& platform) {
  const OfficeUser user = TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Viewer viewer = user.role == AccessRole::Owner ? Viewer::Owner : Viewer::Office;
  return dashboard_of(**db, platform, state.data_dir, viewer, today_date());
}

// A failure in dashboard() is returned as the call's result by TRY.
CallResult dashboard_cmd(Call& call) {
  return to_json(TRY(dashboard(call.state(), call.app().platform())));
}

const CommandRow kDashboardCommands[] = {
    {"dashboard", dashboard_cmd},
};

}  // namespace

std::span<const CommandRow> dashboard_commands() {
  return kDashboardCommands;
}

}  // namespace quorva::commands
