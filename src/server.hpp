#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app.hpp"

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
// Starts the server's runtime on a thread of its own with one serving task, on all addresses at
// port; it runs until the program ends and is never stopped or restarted.
void start_phone_server(AppHandle app, std::uint16_t port = kPhonePort);

}  // namespace quorva
