#pragma once
#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <mutex>
#include <unordered_map>

// The phone server's clients, each named by its address, and the places each holds on the server.
namespace quorva {

// A client's address in one form for IPv4 and IPv6 (IPv4 as its mapped IPv6 address).
using ClientKey = std::array<unsigned char, 16>;
ClientKey client_key(const boost::asio::ip::address& address);

struct ClientKeyHash {
  std::size_t operator()(const ClientKey& key) const;
};

// The open connections of each client. One device that opens hundreds and sends nothing must not take
// every place, so each client may hold only a few.
class ClientConnections {
 public:
  // Takes a place for the client unless it already holds most (at least 1); false when it does.
  bool take(const ClientKey& client, std::size_t most);
  // Gives back one place the client took.
  void give_back(const ClientKey& client);

 private:
  std::mutex mutex_;
  std::unordered_map<ClientKey, std::size_t, ClientKeyHash> open_;
};

}  // namespace quorva
