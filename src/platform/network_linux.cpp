// The Linux stand-ins for the adapter queries: getifaddrs for the addresses and hardware addresses,
// /proc/net/route for gateways and the default route, /sys/class/net for the medium. Linux knows no
// network category, so every adapter's is "unknown" (treated as private) with no network name.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform_linux.hpp"

namespace quorva::platform {
namespace {

// One row of /proc/net/route: the interface name, its destination and its gateway; a destination
// of 0 marks a default route.
struct RouteRow {
  std::string interface;
  std::uint32_t destination = 0;
  std::uint32_t gateway = 0;
};

// The rows of /proc/net/route; addresses there are hexadecimal in the machine's byte order.
std::vector<RouteRow> route_rows() {
  std::vector<RouteRow> rows;
  std::ifstream in("/proc/net/route");
  std::string line;
  // The first line is the column header and is dropped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    RouteRow row;
    std::string destination;
    std::string gateway;
    // A line with fewer than three fields is skipped; a file that can't be opened gives no rows.
    if (!(fields >> row.interface >> destination >> gateway)) continue;
    // The parsed number is later put into s_addr unchanged by dotted, the same as the getifaddrs
    // addresses, with no byte swap.
    row.destination = static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16));
    row.gateway = static_cast<std::uint32_t>(std::stoul(gateway, nullptr, 16));
    rows.push_back(row);
  }
  return rows;
}

// Takes the value as it is stored in in_addr, so 0x0100007F on a little-endian machine prints as
// 127.0.0.1.
std::string dotted(std::uint32_t network_order) {
  in_addr address{};
  address.s_addr = network_order;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

bool usable(std::uint32_t network_order) {
  // ntohl puts the address in numeric order: loopback 127.x.x.x has 127 in its top byte, and
  // link-local 169.254.x.x has 0xA9FE in its top two bytes.
  const std::uint32_t host = ntohl(network_order);
  return (host >> 24) != 127 && (host >> 16) != 0xA9FE;
}

std::string mac_text(const sockaddr_ll& link) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool any = false;
  // At most 8 bytes are read, the size of sll_addr; a 6-byte address gives text such as
  // 00-1A-2B-3C-4D-5E.
  for (int i = 0; i < link.sll_halen && i < 8; ++i) {
    if (i > 0) out += '-';
    out += kHex[link.sll_addr[i] >> 4];
    out += kHex[link.sll_addr[i] & 0xF];
    any = any || link.sll_addr[i] != 0;
  }
  // An all-zero address, as loopback has, gives empty text rather than a run of zero bytes.
  return any ? out : "";
}

// Frees the getifaddrs list on every return path of the function that filled it.
struct IfAddrs {
  ifaddrs* list = nullptr;
  ~IfAddrs() {
    if (list != nullptr) freeifaddrs(list);
  }
};

}  // namespace

std::expected<LanListing, std::string> LinuxPlatform::lan_listing() {
  IfAddrs addrs;
  if (getifaddrs(&addrs.list) != 0) return std::unexpected(std::generic_category().message(errno));
  LanListing listing;
  std::map<std::string, std::string> first_ip;
  for (ifaddrs* entry = addrs.list; entry != nullptr; entry = entry->ifa_next) {
    // Only IPv4 entries count, and entries without an address are skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const std::string ip = dotted(in->sin_addr.s_addr);
    listing.interfaces.emplace_back(entry->ifa_name, ip);
    // emplace keeps an existing key, so each name maps to its first IPv4 address, while interfaces
    // keeps every address.
    first_ip.emplace(entry->ifa_name, ip);
  }
  // The first default-route row whose interface has an IPv4 address sets local_ip; if there is no
  // such row, local_ip stays empty.
  for (const RouteRow& row : route_rows()) {
    auto found = first_ip.find(row.interface);
    if (row.destination == 0 && found != first_ip.end()) {
      listing.local_ip = found->second;
      break;
    }
  }
  return listing;
}

std::vector<AdapterDetails> LinuxPlatform::adapter_details() {
  IfAddrs addrs;
  // A failing query gives no adapters instead of an error, as the interface promises.
  if (getifaddrs(&addrs.list) != 0) return {};
  std::vector<AdapterDetails> adapters;
  std::map<std::string, std::string> macs;
  for (ifaddrs* entry = addrs.list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    // The first pass collects hardware addresses by interface name, since getifaddrs reports them
    // in separate AF_PACKET entries.
    if (entry->ifa_addr->sa_family == AF_PACKET)
      macs[entry->ifa_name] = mac_text(*reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr));
  }
  const auto routes = route_rows();
  for (ifaddrs* entry = addrs.list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Adapters that are not both up and running are skipped, and so are loopback and link-local
    // addresses.
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (!usable(in->sin_addr.s_addr)) continue;
    const std::string name = entry->ifa_name;
    // An interface with several usable IPv4 addresses is listed once, with the first of them.
    const bool seen =
        std::any_of(adapters.begin(), adapters.end(), [&](const auto& a) { return a.name == name; });
    if (seen) continue;
    AdapterDetails adapter;
    adapter.name = name;
    adapter.ip = dotted(in->sin_addr.s_addr);
    // The gateway comes from the first route row of this interface that has a nonzero gateway; if
    // there is none, gateway stays empty.
    for (const RouteRow& row : routes)
      if (row.interface == name && row.gateway != 0) {
        adapter.gateway = dotted(row.gateway);
        break;
      }
    // operator[] gives empty text for an interface that has no hardware-address entry.
    adapter.mac = macs[name];
    std::error_code ignored;
    // An error while checking the folder counts as not wireless; category and network keep their
    // defaults, as Linux gives neither.
    adapter.wireless = std::filesystem::exists("/sys/class/net/" + name + "/wireless", ignored);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace quorva::platform
