/*
 * Finds the PC's private IPv4 addresses that phones can reach, and joins them with adapter details
 * from a shared cache that lasts five seconds. It turns the result into warnings for the set-up
 * screens. accepted_ip stores the address phones were given and warns when that address is gone.
 * qr_svg draws a QR code as one SVG path. may_open allows only the listed settings pages and plain
 * http links to a private address.
 */
#include "phone/network.hpp"

#include <fmt/format.h>
#include <qrcodegen.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "store/settings.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// A screen polling every 3 s reaches the adapter query at most every other poll. It fills at 0, is
// fresh at 3 and refills at 6.
constexpr auto kDetailsLife = std::chrono::seconds(5);

// Matched as lowercase substrings anywhere in the name, so "vEthernet (WSL)" counts as virtual.
constexpr std::array<std::string_view, 10> kVirtualNames{"vethernet", "virtualbox", "vmware", "wsl",
                                                         "hyper-v",   "loopback",   "docker", "vpn",
                                                         "tailscale", "zerotier"};

constexpr std::array<std::string_view, 3> kSettingsPages{
    "ms-settings:network-status", "ms-settings:network-wifi", "ms-settings:network-ethernet"};

// The adapter query is slow on Windows and the set-up screens poll every 3 seconds.
struct DetailsCache {
  std::mutex mutex;
  // Compared by address, so details filled through one platform object are never returned for
  // another.
  const platform::Platform* platform = nullptr;
  std::optional<Moment> filled_at;
  std::vector<Adapter> details;
};

DetailsCache& details_cache() {
  static DetailsCache cache;
  return cache;
}

std::vector<Adapter> cached_details(platform::Platform& platform) {
  DetailsCache& cache = details_cache();
  std::lock_guard lock(cache.mutex);
  const Moment now = now_moment();
  // A current moment earlier than the fill also forces a refill rather than counting as fresh.
  const bool fresh = cache.platform == &platform && cache.filled_at && now >= *cache.filled_at &&
                     now - *cache.filled_at < kDetailsLife;
  if (!fresh) {
    cache.details = platform.adapter_details();
    cache.platform = &platform;
    cache.filled_at = now;
  }
  // Returns a copy made under the lock, so callers use it after the lock is released.
  return cache.details;
}

// The four parts of a dotted address written without leading zeros, or nothing.
std::optional<std::array<int, 4>> dotted_parts(std::string_view text) {
  std::array<int, 4> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t begin = at;
    int value = 0;
    while (at < text.size() && at - begin < 4 && std::isdigit(static_cast<unsigned char>(text[at])))
      value = value * 10 + (text[at++] - '0');
    const std::size_t digits = at - begin;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[begin] == '0')) return std::nullopt;
    parts[i] = value;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

}  // namespace

void write_json(JsonWriter& out, const Adapter& adapter) {
  out.begin_object();
  out.field("name", adapter.name).field("ip", adapter.ip).field("gateway", adapter.gateway);
  out.field("mac", adapter.mac).field("wireless", adapter.wireless).field("category", adapter.category);
  out.field("network", adapter.network);
  out.end_object();
}

void write_json(JsonWriter& out, const NetworkWarning& warning) {
  out.begin_object();
  out.field("kind", warning.kind).field("title", warning.title).field("text", warning.text);
  out.field("fixPage", warning.fix_page);
  out.end_object();
}

bool is_virtual_adapter(std::string_view name) {
  const std::string lower = lower_ascii(name);
  return std::any_of(kVirtualNames.begin(), kVirtualNames.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool is_private_ipv4(std::string_view text) {
  const auto parts = dotted_parts(text);
  if (!parts) return false;
  const auto [a, b, c, d] = *parts;
  // Covers 10/8, 172.16/12 and 192.168/16; c and d are not checked.
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

std::vector<Adapter> lan_addresses(platform::Platform& platform) {
  std::vector<std::string> candidates;
  if (auto listing = platform.lan_listing()) {
    // The platform's own local address goes first, so it becomes adapters.front() and the best
    // address in accepted_ip. Interface addresses follow only if private, not from a virtual
    // adapter, and not already listed.
    if (listing->local_ip && is_private_ipv4(*listing->local_ip)) candidates.push_back(*listing->local_ip);
    for (const auto& [name, ip] : listing->interfaces)
      if (is_private_ipv4(ip) && !is_virtual_adapter(name) &&
          std::find(candidates.begin(), candidates.end(), ip) == candidates.end())
        candidates.push_back(ip);
  }
  const std::vector<Adapter> details = cached_details(platform);
  std::vector<Adapter> adapters;
  for (const std::string& ip : candidates) {
    auto found = std::find_if(details.begin(), details.end(), [&](const Adapter& a) { return a.ip == ip; });
    if (found != details.end()) {
      adapters.push_back(*found);
    } else {
      Adapter bare;
      bare.ip = ip;
      adapters.push_back(std::move(bare));
    }
  }
  return adapters;
}

std::vector<NetworkWarning> network_warnings(const std::vector<Adapter>& adapters,
                                             const std::optional<std::string>& accepted, bool approved) {
  std::vector<NetworkWarning> warnings;
  // With no address, the offline warning is given only when approved is true, and nothing else is
  // checked.
  if (adapters.empty()) {
    if (approved)
      warnings.push_back(
          {"offline", "This PC isn't on the centre's network",
           "Teachers' phones can't reach it. Connect this PC to the centre's Wi-Fi or plug in the "
           "router's cable.",
           std::nullopt});
    return warnings;
  }
  for (const Adapter& adapter : adapters) {
    if (adapter.category != "public") continue;
    // Either a leading space and the quoted name or nothing, so the title reads "the network
    // "Home" as Public" or "the network as Public".
    const std::string name = adapter.network ? " \"" + *adapter.network + "\"" : "";
    const std::string kind = adapter.wireless ? "Wi-Fi" : "Ethernet";
    warnings.push_back(
        {"public", "Windows treats the network" + name + " as Public",
         fmt::format(
             "On a Public network Windows blocks teachers' phones from reaching this PC. Open Windows "
             "Settings \u203a Network & internet \u203a {}, choose the network{} and set its profile to "
             "Private.",
             kind, name),
         adapter.wireless ? "ms-settings:network-wifi" : "ms-settings:network-ethernet"});
  }
  // The accepted address counts as still here if any adapter has it, not only the first.
  const bool still_here = accepted && std::any_of(adapters.begin(), adapters.end(),
                                                  [&](const Adapter& a) { return a.ip == *accepted; });
  if (accepted && approved && !still_here)
    warnings.push_back(
        {"ip_changed", fmt::format("This PC's address changed from {} to {}", *accepted, adapters.front().ip),
         "Phones still look for the old address, so teachers need to scan the new QR code (and add it to the "
         "home "
         "screen again). To stop it changing, reserve this PC's address on the router: see the Wi-Fi setup "
         "guide.",
         std::nullopt});
  return warnings;
}

std::expected<void, DbError> accept_ip_tx(db::Db& db, std::string_view ip) {
  return in_transaction(db, [&](db::Db& tx) { return set_setting(tx, "network.ip", ip); });
}

std::expected<std::vector<NetworkWarning>, DbError> accepted_ip(db::Db& db, platform::Platform& platform,
                                                                bool approved) {
  const std::vector<Adapter> adapters = lan_addresses(platform);
  auto stored = TRY(get_setting(db, "network.ip"));
  if (adapters.empty()) return network_warnings(adapters, stored, approved);
  const std::string& best = adapters.front().ip;
  // Until a phone is approved, the accepted address silently follows the PC's best address.
  if (!stored || (!approved && *stored != best)) {
    TRY(accept_ip_tx(db, best));
    stored = best;
  }
  return network_warnings(adapters, stored, approved);
}

std::string qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  std::optional<QrCode> code;
  try {
    // encodeText would raise the error-correction level when it fits; the level stays M here.
    code = QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(std::string(text).c_str()),
                                  QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
  } catch (const std::exception&) {
    // Text that fits no version yields an empty string.
    return "";
  }
  constexpr int kQuiet = 4;
  const int side = code->getSize() + 2 * kQuiet;
  // Rounds the module size up so the picture is at least 180 units wide. For example, a 25-module
  // code plus 8 quiet modules makes 33, so module = 212 / 33 = 6 and width = 198.
  const int module = std::max(1, (180 + side - 1) / side);
  const int width = side * module;
  std::string out = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {0}\" width=\"{0}\" height=\"{0}\" "
      "shape-rendering=\"crispEdges\"><rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/><path fill=\"#000\" "
      "d=\"",
      width);
  for (int y = 0; y < code->getSize(); ++y)
    for (int x = 0; x < code->getSize(); ++x)
      if (code->getModule(x, y))
        out += fmt::format("M{} {}h{}v{}h-{}z", (x + kQuiet) * module, (y + kQuiet) * module, module, module,
                           module);
  out += "\"/></svg>";
  return out;
}

bool may_open(std::string_view url) {
  if (std::find(kSettingsPages.begin(), kSettingsPages.end(), url) != kSettingsPages.end()) return true;
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view rest = url.substr(kScheme.size());
  while (!rest.empty() && rest.back() == '/')
    rest.remove_suffix(1);
  return is_private_ipv4(rest);
}

}  // namespace quorva
