#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <map>
#include <string>
#include <vector>

#include "phone/clients.hpp"

namespace quorva::test {
namespace {

using std::chrono::seconds;

// One address's connections by name, and the names of those closed to make room.
struct AddressPlaces {
  ClientConnections places;
  ClientKey phone = client_key(boost::asio::ip::make_address("192.168.1.40"));
  std::map<std::string, std::uint64_t> ids;
  std::vector<std::string> closed;
  std::chrono::steady_clock::time_point start{};

  // Opens the connection at the second; false when it is refused.
  bool open(const std::string& name, int at_second) {
    auto place = places.take(
        phone, 2, [this, name] { closed.push_back(name); }, start + seconds(at_second));
    if (!place) return false;
    ids[name] = place->id;
    if (place->make_room) place->make_room();
    return true;
  }
  // The connection has a request to answer.
  void busy(const std::string& name) { places.answering(phone, ids[name]); }
  // The connection answers one request and waits for the next.
  void answer(const std::string& name) {
    busy(name);
    places.waiting(phone, ids[name]);
  }
};

TEST(ClientConnections, AtItsLimitAnAddressGivesUpTheConnectionThatWaitedLongest) {
  struct Case {
    const char* name;
    void (*before)(AddressPlaces&);  // with the two places taken: "a" opened at second 0, "b" at 1
    int third_at;
    const char* closed;  // for the third; "" when a place was free, null when the third is refused
  };
  const Case cases[] = {
      {"kept open after answers: the one waiting longest",
       [](AddressPlaces& p) {
         p.answer("b");
         p.answer("a");
       },
       2, "b"},
      {"one answering never gives way", [](AddressPlaces& p) { p.busy("a"); }, 30, "b"},
      {"both answering",
       [](AddressPlaces& p) {
         p.busy("a");
         p.busy("b");
       },
       30, nullptr},
      {"new and silent within the grace", [](AddressPlaces&) {}, 9, nullptr},
      {"new and silent past the grace: the oldest", [](AddressPlaces&) {}, 10, "a"},
      {"kept open goes before new and silent", [](AddressPlaces& p) { p.answer("b"); }, 30, "b"},
      {"a place given back is free", [](AddressPlaces& p) { p.places.give_back(p.phone, p.ids["a"]); }, 2,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressPlaces p;
    ASSERT_TRUE(p.open("a", 0));
    ASSERT_TRUE(p.open("b", 1));
    c.before(p);
    EXPECT_EQ(p.open("c", c.third_at), c.closed != nullptr);
    EXPECT_EQ(p.closed, c.closed == nullptr || *c.closed == '\0' ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.closed});
  }
}

TEST(ClientConnections, AConnectionThatGaveWayGivesBackNothing) {
  AddressPlaces p;
  ASSERT_TRUE(p.open("a", 0));
  ASSERT_TRUE(p.open("b", 0));
  p.answer("a");
  ASSERT_TRUE(p.open("c", 0));
  ASSERT_EQ(p.closed, std::vector<std::string>{"a"});
  // "a" ends: its place is "c"'s now, so the address still holds two, neither of them waiting.
  p.places.give_back(p.phone, p.ids["a"]);
  p.busy("c");
  EXPECT_FALSE(p.open("d", 1));
}

}  // namespace
}  // namespace quorva::test
