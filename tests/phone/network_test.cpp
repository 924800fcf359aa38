/*
 * Tests the phone-network helpers through a fake platform whose fields each test sets and reads.
 * It covers which LAN addresses are offered and in what order, how long adapter details are
 * reused, which warnings appear and in what order, how the stored address follows the PC, which
 * URLs network_open will launch, and what phone_setup returns. SetUp moves the test clock six
 * seconds ahead, so the first listing in each test queries the adapters again.
 */
#include <nlohmann/json.hpp>

#include "phone/network.hpp"
#include "store/settings.hpp"
#include "support/command_fixture.hpp"

namespace quorva::test {
namespace {

using nlohmann::json;

// Defaults describe a wired adapter of category "unknown" with no network name.
platform::AdapterDetails adapter(const std::string& name, const std::string& ip,
                                 const std::string& category = "unknown", bool wireless = false,
                                 std::optional<std::string> network = std::nullopt) {
  platform::AdapterDetails a;
  a.name = name;
  a.ip = ip;
  a.category = category;
  a.wireless = wireless;
  a.network = std::move(network);
  return a;
}

class PhoneNetwork : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    step_clock();
  }
  // Each case reads the adapters afresh, past the 5-second reuse.
  void step_clock() { set_test_moment(now_moment() + std::chrono::seconds(6)); }
  // Keeps only the IPs, in the order lan_addresses returns them, so that tests can compare both
  // which addresses are offered and their ranking.
  std::vector<std::string> ips() {
    std::vector<std::string> out;
    for (const auto& a : lan_addresses(*platform_))
      out.push_back(a.ip);
    return out;
  }
};

TEST_F(PhoneNetwork, OffersPrivateAddressesOfRealAdaptersBestFirst) {
  platform_->lan = {"192.168.1.5",
                    {{"vEthernet (WSL)", "172.20.0.1"},
                     {"Wi-Fi", "10.0.0.7"},
                     {"Ethernet", "192.168.1.5"},
                     {"Cellular", "100.64.0.9"},
                     {"Wi-Fi 2", "10.0.0.7"},
                     {"Other", "8.8.8.8"}}};
  platform_->adapters = {adapter("Wi-Fi", "10.0.0.7", "public", true, "Home")};
  EXPECT_EQ(ips(), (std::vector<std::string>{"192.168.1.5", "10.0.0.7"}));
  const auto found = lan_addresses(*platform_);
  // The preferred address has no adapter detail in platform_->adapters, so its name is empty and
  // its category "unknown". The second entry takes its name from the matching detail.
  EXPECT_EQ(found[0].name, "");
  EXPECT_EQ(found[0].category, "unknown");
  EXPECT_EQ(found[1].name, "Wi-Fi");

  // When the preferred address is itself on a virtual range it is still offered, while the other
  // virtual adapter is dropped. step_clock is needed here, or the cached details from above would
  // be reused.
  platform_->lan = {"172.20.0.1", {{"VirtualBox Host-Only", "192.168.56.1"}}};
  step_clock();
  EXPECT_EQ(ips(), (std::vector<std::string>{"172.20.0.1"}));
  // A failed listing offers nothing, not even a preferred address.
  platform_->lan_error = "no lister";
  EXPECT_TRUE(ips().empty());
}

// The reuse boundary is inclusive: 4999 ms after the first query there is no new query, and at
// exactly 5000 ms the adapters are queried again.
TEST_F(PhoneNetwork, AdapterDetailsAreReusedForFiveSeconds) {
  platform_->lan = {std::nullopt, {{"eth0", "192.168.1.5"}}};
  (void)lan_addresses(*platform_);
  const int queries = platform_->adapter_queries;
  set_test_moment(now_moment() + std::chrono::milliseconds(4999));
  (void)lan_addresses(*platform_);
  EXPECT_EQ(platform_->adapter_queries, queries);
  set_test_moment(now_moment() + std::chrono::milliseconds(1));
  (void)lan_addresses(*platform_);
  EXPECT_EQ(platform_->adapter_queries, queries + 1);
}

// Expected order: one Public warning per public adapter, in adapter order, titled with the network
// name when known and pointing at the wireless or wired settings page. After those comes the
// address-change warning. A stored address equal to any listed IP raises no change warning. With
// no adapters and a stored address, the only warning is "offline".
TEST_F(PhoneNetwork, WarningsInTheirOrder) {
  const std::vector<Adapter> two_public = {adapter("Wi-Fi", "10.0.0.7", "public", true, "Home"),
                                           adapter("Ethernet", "192.168.1.5", "public")};
  auto warnings = network_warnings(two_public, "192.168.9.9", true);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].title, "Windows treats the network \"Home\" as Public");
  EXPECT_EQ(warnings[0].fix_page, "ms-settings:network-wifi");
  EXPECT_EQ(warnings[1].title, "Windows treats the network as Public");
  EXPECT_EQ(warnings[1].fix_page, "ms-settings:network-ethernet");
  EXPECT_EQ(warnings[2].title, "This PC's address changed from 192.168.9.9 to 10.0.0.7");
  EXPECT_TRUE(network_warnings(two_public, "192.168.1.5", true).size() == 2u);
  EXPECT_TRUE(network_warnings({}, std::nullopt, false).empty());
  ASSERT_EQ(network_warnings({}, "10.0.0.7", true).size(), 1u);
  EXPECT_EQ(network_warnings({}, "10.0.0.7", true)[0].kind, "offline");
}

// With false, accepted_ip silently stores the current address in network.ip and returns no
// warnings. With true it keeps the stored address and returns an ip_changed warning, until
// network_accept_ip stores the current one. With no addresses listed, accepting answers ok but
// keeps the old value.
TEST_F(PhoneNetwork, TheAcceptedAddressFollowsUntilAPhoneIsApproved) {
  platform_->lan = {std::nullopt, {{"eth0", "192.168.1.5"}}};
  EXPECT_TRUE(accepted_ip(db(), *platform_, false)->empty());
  EXPECT_EQ(get_setting(db(), "network.ip").value(), "192.168.1.5");
  platform_->lan = {std::nullopt, {{"eth0", "192.168.1.8"}}};
  EXPECT_TRUE(accepted_ip(db(), *platform_, false)->empty());
  EXPECT_EQ(get_setting(db(), "network.ip").value(), "192.168.1.8");
  platform_->lan = {std::nullopt, {{"eth0", "192.168.1.9"}}};
  auto moved = accepted_ip(db(), *platform_, true);
  ASSERT_EQ(moved->size(), 1u);
  EXPECT_EQ((*moved)[0].kind, "ip_changed");
  EXPECT_EQ(get_setting(db(), "network.ip").value(), "192.168.1.8");
  EXPECT_EQ(call("network_accept_ip"), R"({"ok":null})");
  EXPECT_EQ(get_setting(db(), "network.ip").value(), "192.168.1.9");
  platform_->lan = {};
  EXPECT_EQ(call("network_accept_ip"), R"({"ok":null})");
  EXPECT_EQ(get_setting(db(), "network.ip").value(), "192.168.1.9");
}

TEST_F(PhoneNetwork, OpensOnlySettingsPagesAndTheRoutersPage) {
  // Accepted: the three exact settings pages, and plain-http private IPv4 addresses with only
  // slashes after them. Rejected cases each break one rule: a port, https, a public address, a
  // leading zero, a path, user info, a trailing space, an uppercase scheme, 172.32 (outside
  // 172.16–172.31), three octets, or an octet over 255.
  const std::pair<const char*, bool> cases[] = {
      {"ms-settings:network-status", true},
      {"ms-settings:network-wifi", true},
      {"ms-settings:network-ethernet", true},
      {"http://192.168.1.1/", true},
      {"http://10.0.0.1", true},
      {"http://172.31.255.255//", true},
      {"ms-settings:network", false},
      {"http://192.168.1.1:8080", false},
      {"https://192.168.1.1", false},
      {"http://203.0.113.5", false},
      {"http://010.0.0.1", false},
      {"http://192.168.1.1/admin", false},
      {"http://user@192.168.1.1", false},
      {"http://192.168.1.1 ", false},
      {"HTTP://192.168.1.1", false},
      {"http://172.32.0.1", false},
      {"http://192.168.1", false},
      {"http://192.168.1.256", false},
  };
  for (const auto& [url, opens] : cases) {
    SCOPED_TRACE(url);
    platform_->opened.clear();
    const std::string answer = call("network_open", json{{"url", url}}.dump());
    EXPECT_EQ(
        answer,
        opens
            ? R"({"ok":null})"
            : R"({"err":{"kind":"failed","message":"Quorva only opens Windows' network settings and the router's page."}})");
    // A refused URL never reaches the shell.
    EXPECT_EQ(platform_->opened.size(), opens ? 1u : 0u);
  }
  platform_->shell_open_result = false;
  EXPECT_EQ(call("network_open", R"({"url":"http://10.0.0.1"})"),
            R"({"err":{"kind":"failed","message":"Windows couldn't open it. Open it by hand."}})");
}

TEST_F(PhoneNetwork, PhoneSetupGivesEachAddressWithItsCode) {
  platform_->lan = {std::nullopt, {{"eth0", "192.168.1.5"}}};
  const json setup = json::parse(call("phone_setup"))["ok"];
  ASSERT_EQ(setup["addresses"].size(), 1u);
  EXPECT_EQ(setup["addresses"][0]["url"], "http://192.168.1.5:8080");
  EXPECT_EQ(setup["earlyMinutes"], 15);
  EXPECT_TRUE(setup["devices"].empty());
  EXPECT_TRUE(setup["server"].contains("lastPhone"));
  const std::string qr = setup["addresses"][0]["qr"];
  EXPECT_TRUE(qr.starts_with("<svg"));
  // Adding 7 skips the characters width=" and stoi then reads digits up to the closing quote.
  const auto width_at = qr.find("width=\"") + 7;
  EXPECT_GE(std::stoi(qr.substr(width_at)), 180);
  // Input too long for a code gives an empty string rather than an image.
  EXPECT_EQ(qr_svg(std::string(8000, 'x')), "");
}

}  // namespace
}  // namespace quorva::test
