/*
 * Keeps each client's open connections under one mutex, keyed by the client's address in 16-byte
 * IPv6 form. take hands out a place. At the limit, take removes the connection that may give way
 * and returns that connection's close to the caller. waiting and answering mark when a connection
 * starts and stops waiting for a request, and give_back drops the connection. One counter numbers
 * both the connections and the starts of waits, so a lower waiting_since always means an older
 * wait.
 */
#include "phone/clients.hpp"

#include <algorithm>
#include <ranges>
#include <string_view>
#include <tuple>

namespace quorva {

ClientKey client_key(const boost::asio::ip::address& address) {
  if (address.is_v4())
    return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4()).to_bytes();
  return address.to_v6().to_bytes();
}

std::size_t ClientKeyHash::operator()(const ClientKey& key) const {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<ClientConnections::Place> ClientConnections::take(const ClientKey& client, std::size_t most,
                                                                Close close,
                                                                std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& open = open_[client];
  Place place{++last_, {}};
  if (open.size() >= most) {
    const auto may_give_way = [now](const Open& one) {
      return one.waiting_since != 0 && (one.answered || now - one.opened_at >= kFirstRequestGrace);
    };
    // Answered connections sort before unanswered ones, because false orders first, and then by
    // oldest wait. For example, {answered, 7} is chosen over {unanswered, 3}.
    const auto kept_open_first = [](const Open& one) { return std::tuple(!one.answered, one.waiting_since); };
    auto candidates = open | std::views::filter(may_give_way);
    auto oldest = std::ranges::min_element(candidates, {}, kept_open_first);
    if (oldest == candidates.end()) return std::nullopt;
    place.make_room = std::move(oldest->close);
    // base() is the vector iterator under the filter view. Erasing it before push_back means that,
    // from a list of exactly most, the list never grows past most.
    open.erase(oldest.base());
  }
  // A new connection waits for its first request from the start.
  open.push_back({place.id, std::move(close), now, place.id, false});
  return place;
}

void ClientConnections::waiting(const ClientKey& client, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = open_.find(client);
  if (found == open_.end()) return;
  auto it = std::ranges::find(found->second, id, &Open::id);
  // Only the first call after answering starts a wait. Repeated calls keep the earlier number, so
  // the wait's age is not reset.
  if (it != found->second.end() && it->waiting_since == 0) it->waiting_since = ++last_;
}

void ClientConnections::answering(const ClientKey& client, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = open_.find(client);
  if (found == open_.end()) return;
  auto it = std::ranges::find(found->second, id, &Open::id);
  if (it == found->second.end()) return;
  it->waiting_since = 0;
  it->answered = true;
}

void ClientConnections::give_back(const ClientKey& client, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = open_.find(client);
  if (found == open_.end()) return;
  // An id that take already removed when it gave up its place matches nothing, so this does
  // nothing for it.
  std::erase_if(found->second, [id](const Open& one) { return one.id == id; });
  // Dropping an emptied entry keeps clients with no connections out of the map.
  if (found->second.empty()) open_.erase(found);
}

}  // namespace quorva
