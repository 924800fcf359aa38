#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "platform/platform.hpp"
#include "store/db.hpp"

// The PC's addresses on the centre's network, the address phones were given, and the warnings the
// office must see about them.
namespace quorva {
class JsonWriter;

using Adapter = platform::AdapterDetails;
void write_json(JsonWriter& out, const Adapter& adapter);

struct NetworkWarning {
  std::string kind;  // "public", "ip_changed" or "offline"
  std::string title;
  std::string text;
  std::optional<std::string> fix_page;
  bool operator==(const NetworkWarning&) const = default;
};
void write_json(JsonWriter& out, const NetworkWarning& warning);

// True for the names of virtual, loopback and VPN adapters, which phones can't reach.
bool is_virtual_adapter(std::string_view name);
// True for a canonical dotted IPv4 address in 10/8, 172.16/12 or 192.168/16.
bool is_private_ipv4(std::string_view text);
// The PC's usable private addresses, best first, each with what is known of its adapter. The
// adapter query is reused for 5 seconds.
std::vector<Adapter> lan_addresses(platform::Platform& platform);
// The warnings for the adapters, the accepted address and whether any phone is approved.
std::vector<NetworkWarning> network_warnings(const std::vector<Adapter>& adapters,
                                             const std::optional<std::string>& accepted, bool approved);
// One transaction: the address phones were given (no audit row: bookkeeping).
[[nodiscard]] std::expected<void, DbError> accept_ip_tx(db::Db& db, std::string_view ip);
// Brings the accepted address up to date (it follows the best address until a phone is approved) and
// gives the warnings.
[[nodiscard]] std::expected<std::vector<NetworkWarning>, DbError> accepted_ip(db::Db& db,
                                                                              platform::Platform& platform,
                                                                              bool approved);
// The text as a QR code (level M) in SVG, at least 180 units wide; empty when it can't be encoded.
std::string qr_svg(std::string_view text);
// True for the three Windows network settings pages and "http://" + a private address (+ "/"s).
bool may_open(std::string_view url);

}  // namespace quorva
