#pragma once
#include <array>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// The phone server's clients, each named by its address, and the places each holds on the server.
namespace quorva {

// A client's address in one form for IPv4 and IPv6 (IPv4 as its mapped IPv6 address).
using ClientKey = std::array<unsigned char, 16>;
ClientKey client_key(const boost::asio::ip::address& address);

struct ClientKeyHash {
  std::size_t operator()(const ClientKey& key) const;
};

// A browser may open a connection before it has a request for it, and one closed before its first
// request fails that request outright; Chrome keeps such a spare for 10 s. One silent for longer is a
// device that sends nothing, or a phone's that dropped off the Wi-Fi.
inline constexpr std::chrono::seconds kFirstRequestGrace{10};

// The open connections of each client. One device that opens hundreds must not take every place, so
// each client may hold only a few. Phones behind one router share an address, and a browser keeps
// its connections open between requests, so at its limit a client gives up the place of its
// connection that has waited longest for a request, rather than be refused a new one: first one kept
// open after an answer (a browser sends a request again when such a one closes under it), else one
// that has sent nothing for longer than the grace.
class ClientConnections {
 public:
  // Closes a connection to make room, from any thread.
  using Close = std::function<void()>;
  // A place taken: the connection's number, and the close of the waiting connection that gave its
  // place up (empty when a free place was taken), to be called by the taker.
  struct Place {
    std::uint64_t id = 0;
    Close make_room;
  };
  // A place for a new connection of the client opened at now, closed by close should another need its
  // place; nothing when the client holds most (at least 1) and none of them may give its place up.
  std::optional<Place> take(const ClientKey& client, std::size_t most, Close close,
                            std::chrono::steady_clock::time_point now);
  // The connection waits for its next request.
  void waiting(const ClientKey& client, std::uint64_t id);
  // The connection has a request to answer.
  void answering(const ClientKey& client, std::uint64_t id);
  // Gives back the connection's place, unless it gave it up.
  void give_back(const ClientKey& client, std::uint64_t id);

 private:
  struct Open {
    std::uint64_t id;
    Close close;
    std::chrono::steady_clock::time_point opened_at;
    std::uint64_t waiting_since;  // in the order connections began to wait; 0 while answering
    bool answered;                // it has had a request
  };
  std::mutex mutex_;
  std::uint64_t last_ = 0;  // numbers both the connections and the starts of their waits
  std::unordered_map<ClientKey, std::vector<Open>, ClientKeyHash> open_;
};

}  // namespace quorva
