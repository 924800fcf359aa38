// The bridge's network as a JSON file the test writes:
//   {"localIp": "192.168.1.5" or null,
//    "interfaces": [["Wi-Fi", "192.168.1.5"], ...],
//    "adapters": [{"name", "ip", "gateway", "mac", "wireless", "category", "network"}, ...]}
// A missing or unreadable file is a PC on no network.
#include <fstream>
#include <nlohmann/json.hpp>

#include "bridge/bridge_platform.hpp"

namespace quorva::bridge {
namespace {

// With no file configured the result is an empty object. parse is called with exceptions off, so a
// missing or unreadable file or bad JSON gives a discarded value, which is not an object. That
// case, and valid JSON that is not an object, such as an array, also becomes the empty object,
// meaning no network.
nlohmann::json read_network(const std::optional<std::filesystem::path>& file) {
  if (!file) return nlohmann::json::object();
  std::ifstream in(*file, std::ios::binary);
  auto parsed = nlohmann::json::parse(in, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

// A missing key and a value that is not a string both give nothing: "gateway": 5 reads as no
// gateway.
std::optional<std::string> optional_text(const nlohmann::json& record, const char* key) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A missing list or one that is not an array gives an empty array, so the callers' loops run zero
// times.
nlohmann::json list_of(const nlohmann::json& network, const char* key) {
  auto found = network.find(key);
  return found != network.end() && found->is_array() ? *found : nlohmann::json::array();
}

}  // namespace

std::expected<platform::LanListing, std::string> BridgePlatform::lan_listing() {
  const nlohmann::json network = read_network(network_file_);
  platform::LanListing listing;
  listing.local_ip = optional_text(network, "localIp");
  for (const auto& pair : list_of(network, "interfaces")) {
    // Only a pair of exactly two strings is kept: ["Wi-Fi"] and ["eth0", 3] are skipped without an
    // error.
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      listing.interfaces.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return listing;
}

std::vector<platform::AdapterDetails> BridgePlatform::adapter_details() {
  const nlohmann::json network = read_network(network_file_);
  std::vector<platform::AdapterDetails> adapters;
  for (const auto& record : list_of(network, "adapters")) {
    // Records that are not objects are skipped.
    if (!record.is_object()) continue;
    platform::AdapterDetails adapter;
    // Missing or non-string name, ip and mac become empty text and category becomes "unknown".
    // gateway and network stay absent.
    adapter.name = optional_text(record, "name").value_or("");
    adapter.ip = optional_text(record, "ip").value_or("");
    adapter.gateway = optional_text(record, "gateway");
    adapter.mac = optional_text(record, "mac").value_or("");
    auto wireless = record.find("wireless");
    // Only a JSON true counts as wireless; the text "true" reads as false.
    adapter.wireless = wireless != record.end() && wireless->is_boolean() && wireless->get<bool>();
    adapter.category = optional_text(record, "category").value_or("unknown");
    adapter.network = optional_text(record, "network");
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace quorva::bridge
