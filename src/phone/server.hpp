// phone: the phone server on the centre's network and the teachers' phones it serves.
#pragma once
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"

// The phone server: HTTP on the centre's network for the teachers' phones.
namespace quorva {

class JsonWriter;

inline constexpr std::uint16_t kPhonePort = 8080;

// What Settings shows of the phone server.
struct PhoneServerStatus {
  bool running = false;
  std::optional<std::string> last_error;
  std::optional<std::string> last_phone_seen;  // the PC's local time of the last GET /api/centre from a phone
};

// {"running":...,"error":...,"lastPhone":...}
void write_json(JsonWriter& out, const PhoneServerStatus& status);

// A copy of the phone server's status record.
PhoneServerStatus phone_server_status();
// Notes that a phone (a peer that is not this PC's loopback) reached the server now.
void note_phone_seen();

// Where the server listens and the limits it puts on each connection. The product uses the
// defaults; tests choose a free port (0) and short deadlines, turn the throttle's clock by hand and put
// errors in accept's way.
struct PhoneServerConfig {
  std::string address = "0.0.0.0";
  std::uint16_t port = kPhonePort;
  int io_threads = 2;
  int job_threads = 2;
  std::size_t header_limit = 8 * 1024;
  std::size_t body_limit = 64 * 1024;
  std::chrono::milliseconds read_deadline{10'000};  // for the whole of one request, from its first byte
  std::chrono::milliseconds idle_timeout{30'000};   // between requests on a kept-alive connection
  std::size_t max_connections = 512;
  // Open connections of one address, so one device can't take every place. Phones behind one router
  // share an address, and Chrome opens two connections for the page, so there is room for two dozen to
  // load at once; at the limit the address's connection that has waited longest for a request is closed
  // for the new one.
  std::size_t max_per_client = 48;
  std::chrono::milliseconds busy_idle_timeout{5'000};  // the idle timeout once 3/4 of the places are taken
  std::function<std::chrono::steady_clock::time_point()> throttle_clock = std::chrono::steady_clock::now;
  // When set, asked before each accept: an error it gives is met as accept's own.
  std::function<boost::system::error_code()> accept_fault = nullptr;
};

// The phone server's runtime and its threads. It serves until it is destroyed, which stops the
// runtime, lets running database jobs finish, waits for every thread and closes every socket.
class PhoneServer {
 public:
  ~PhoneServer();
  PhoneServer(const PhoneServer&) = delete;
  PhoneServer& operator=(const PhoneServer&) = delete;
  // The port it listens on (the one chosen when the configuration asked for 0); 0 when it couldn't bind.
  std::uint16_t port() const;

 private:
  friend std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, PhoneServerConfig config);
  struct Runtime;
  explicit PhoneServer(std::unique_ptr<Runtime> runtime);
  std::unique_ptr<Runtime> runtime_;
};

// Binds the listener and starts serving. A failed bind leaves the status with its message and a
// server that serves nothing; the office program goes on without it.
[[nodiscard]] std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, PhoneServerConfig config = {});

}  // namespace quorva
