#pragma once
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.hpp"
#include "phone/api_error.hpp"
#include "phone/phone.hpp"

// Phone sessions: a token per sign-in, kept only in the office PC's memory for 12 hours.
namespace quorva {

inline constexpr std::chrono::seconds kSessionLife{43200};

// One open phone session: the teacher who signed in and the phone's row they signed in with.
struct PhoneSession {
  DeviceKey device;
  Moment expires_at;
};

// The server's session map. Its mutex is taken only outside a database job.
class PhoneSessions {
 public:
  // Drops every session expired at now, then opens one for the token until now + 12 hours.
  void open(const std::string& token, DeviceKey device, Moment now);
  // The session of the token while now is before its end; an expired one is removed.
  std::optional<PhoneSession> find(const std::string& token, Moment now);
  // Ends the token's session, expired or not.
  void remove(const std::string& token);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, PhoneSession> by_token_;
};

// A header value of the phone interface: counted only when every byte is visible ASCII or a tab,
// trimmed, and not empty; nothing otherwise.
std::optional<std::string> header_text(std::optional<std::string_view> value);
// The session named by the X-Session value, or the sign-in error.
[[nodiscard]] std::expected<PhoneSession, ApiError> session_from_headers(
    PhoneSessions& sessions, std::optional<std::string_view> x_session);

}  // namespace quorva
