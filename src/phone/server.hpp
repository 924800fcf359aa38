// phone: the phone server on the centre's network and the teachers' phones it serves.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"

// The phone server: HTTP on the centre's network for the teachers' phones.
namespace quorva {

inline constexpr std::uint16_t kPhonePort = 8080;

// What Settings shows of the phone server.
struct PhoneServerStatus {
  bool running = false;
  std::optional<std::string> last_error;
  std::optional<std::string> last_phone_seen;
};

// A copy of the phone server's status record.
PhoneServerStatus phone_server_status();

// The phone server's runtime and the thread that runs it. It serves until it is destroyed, which
// stops the runtime, waits for its thread and closes every socket.
class PhoneServer {
 public:
  ~PhoneServer();
  PhoneServer(const PhoneServer&) = delete;
  PhoneServer& operator=(const PhoneServer&) = delete;

 private:
  friend std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, std::uint16_t port);
  struct Runtime;
  explicit PhoneServer(std::unique_ptr<Runtime> runtime);
  std::unique_ptr<Runtime> runtime_;
};

// Starts the server's runtime on a thread of its own with one serving task, on all addresses at port.
[[nodiscard]] std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, std::uint16_t port = kPhonePort);

}  // namespace quorva
