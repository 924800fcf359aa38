// The office's commands for teachers' phones: devices_list, device_decide, phone_setup,
// network_accept_ip and network_open.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"
#include "phone/centre_identity.hpp"
#include "phone/network.hpp"
#include "phone/phone.hpp"
#include "phone/server.hpp"
#include "platform/platform.hpp"

namespace quorva::commands {
namespace {

// The sign-in check comes before the database lock is taken, and the lock is held while the list
// is read.
std::expected<std::vector<Device>, AppError> devices_list(AppState& state) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return list_devices(**db);
}

std::expected<void, AppError> device_decide(AppState& state, std::int64_t id, bool approve) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  // The lookup and the decision's transaction run under one hold of the lock, so no other holder
  // of the lock writes in between.
  const DeviceDecision decision = TRY(device_for_decision(**db, id, approve));
  TRY(decide_device_tx(**db, decision));
  return {};
}

// A phone's link to this PC.
struct PhoneAddress {
  std::string url;
  std::string qr;
  Adapter adapter;
};

// What the Teacher phones tab and the Wi-Fi guide show.
struct PhoneSetup {
  PhoneServerStatus server;
  std::vector<PhoneAddress> addresses;
  std::vector<Device> devices;
  std::vector<NetworkWarning> warnings;
};

void write_json(JsonWriter& out, const PhoneAddress& address) {
  out.begin_object().field("url", address.url).field("qr", address.qr).key("adapter");
  write_json(out, address.adapter);
  out.end_object();
}

void write_json(JsonWriter& out, const PhoneSetup& setup) {
  out.begin_object().key("server");
  write_json(out, setup.server);
  out.key("addresses");
  write_list(out, setup.addresses);
  // The marking window's minutes go out with the setup, so the screen shows the same window the
  // phones are held to.
  out.field("earlyMinutes", kEarlyMinutes).field("lateMinutes", kLateMinutes).key("devices");
  write_list(out, setup.devices);
  out.key("warnings");
  write_list(out, setup.warnings);
  out.end_object();
}

std::string list_json(const std::vector<Device>& devices) {
  JsonWriter out;
  write_list(out, devices);
  return out.take();
}

std::expected<PhoneSetup, AppError> phone_setup(AppState& state, platform::Platform& platform) {
  TRY(require_owner(state, "open Settings"));
  PhoneSetup setup;
  for (Adapter& adapter : lan_addresses(platform)) {
    std::string url = "http://" + adapter.ip + ":" + std::to_string(kPhonePort);
    std::string qr = qr_svg(url);
    setup.addresses.push_back({std::move(url), std::move(qr), std::move(adapter)});
  }
  auto db = state.db.lock();
  setup.devices = TRY(list_devices(**db));
  const bool approved = std::any_of(setup.devices.begin(), setup.devices.end(),
                                    [](const Device& d) { return d.status == DeviceStatus::Approved; });
  setup.warnings = TRY(accepted_ip(**db, platform, approved));
  // The database lock is the outer one; the status mutex is taken inside it.
  setup.server = phone_server_status();
  return setup;
}

std::expected<void, AppError> network_accept_ip(AppState& state, platform::Platform& platform) {
  TRY(require_owner(state, "change Settings"));
  auto db = state.db.lock();
  // Only the first adapter's IP is accepted, even when the PC has several.
  const auto adapters = lan_addresses(platform);
  // With no adapter there is nothing to accept; the redrawn screen shows the offline warning.
  if (!adapters.empty()) TRY(accept_ip_tx(**db, adapters.front().ip));
  return {};
}

std::expected<void, AppError> network_open(AppState& state, platform::Platform& platform,
                                           std::string_view url) {
  TRY(require_owner(state, "change Settings"));
  // The URL is checked before the shell is asked to open it. A refused URL and a shell failure
  // give the owner different messages.
  if (!may_open(url))
    return std::unexpected(
        AppError::failed("Quorva only opens Windows' network settings and the router's page."));
  if (!platform.shell_open(url))
    return std::unexpected(AppError::failed("Windows couldn't open it. Open it by hand."));
  return {};
}

CallResult phone_setup_cmd(Call& call) {
  return to_json(TRY(phone_setup(call.state(), call.app().platform())));
}

CallResult network_accept_ip_cmd(Call& call) {
  TRY(network_accept_ip(call.state(), call.app().platform()));
  return no_result();
}

CallResult network_open_cmd(Call& call) {
  // Each argument is read before the action runs, so a missing or wrong-typed argument fails with
  // nothing done.
  auto url = TRY(call.text("url"));
  TRY(network_open(call.state(), call.app().platform(), url));
  return no_result();
}

CallResult devices_list_cmd(Call& call) {
  return list_json(TRY(devices_list(call.state())));
}

CallResult device_decide_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  auto approve = TRY(call.flag("approve"));
  TRY(device_decide(call.state(), id, approve));
  return no_result();
}

// Maps each command name to its handler. phone_commands hands this table out as a span over the
// static array.
const CommandRow kPhoneCommands[] = {
    {"devices_list", devices_list_cmd}, {"device_decide", device_decide_cmd},
    {"phone_setup", phone_setup_cmd},   {"network_accept_ip", network_accept_ip_cmd},
    {"network_open", network_open_cmd},
};

}  // namespace

std::span<const CommandRow> phone_commands() {
  return kPhoneCommands;
}

}  // namespace quorva::commands
