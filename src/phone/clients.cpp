#include "phone/clients.hpp"

#include <functional>
#include <string_view>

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

bool ClientConnections::take(const ClientKey& client, std::size_t most) {
  std::lock_guard lock(mutex_);
  std::size_t& open = open_[client];
  if (open >= most) return false;
  ++open;
  return true;
}

void ClientConnections::give_back(const ClientKey& client) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(client);
  if (it == open_.end()) return;
  if (--it->second == 0) open_.erase(it);
}

}  // namespace quorva
