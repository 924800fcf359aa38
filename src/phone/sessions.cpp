/*
 * Keeps phone session tokens in one mutex-guarded map in memory. open prunes every expired entry
 * before it inserts, and find drops an expired token when it meets one. session_from_headers
 * cleans the X-Session value with header_text and looks it up at the current moment. A missing
 * token and an unknown one both give the same sign-in error.
 */
#include "phone/sessions.hpp"

#include <algorithm>

namespace quorva {

void PhoneSessions::open(const std::string& token, DeviceKey device, Moment now) {
  std::lock_guard lock(mutex_);
  // The whole map is swept on every sign-in, so it holds only sessions opened within the last 12
  // hours. Opening an existing token again replaces its entry and restarts its life.
  std::erase_if(by_token_, [&](const auto& entry) { return entry.second.expires_at <= now; });
  by_token_[token] = {std::move(device), now + kSessionLife};
}

std::optional<PhoneSession> PhoneSessions::find(const std::string& token, Moment now) {
  std::lock_guard lock(mutex_);
  auto it = by_token_.find(token);
  if (it == by_token_.end()) return std::nullopt;
  // Expiry is inclusive, matching open's <=: at exactly expires_at the session is already gone.
  if (now >= it->second.expires_at) {
    by_token_.erase(it);
    return std::nullopt;
  }
  return it->second;
}

void PhoneSessions::remove(const std::string& token) {
  std::lock_guard lock(mutex_);
  by_token_.erase(token);
}

std::optional<std::string> header_text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // A single byte outside tab and 0x20–0x7e, such as 0x7f or any non-ASCII byte, rejects the whole
  // value rather than being stripped.
  const bool visible = std::all_of(value->begin(), value->end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
  if (!visible) return std::nullopt;
  std::string_view text = *value;
  // "  abc\t" becomes "abc". A value of only spaces and tabs trims to empty and reads as nothing.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::expected<PhoneSession, ApiError> session_from_headers(PhoneSessions& sessions,
                                                           std::optional<std::string_view> x_session) {
  const auto token = header_text(x_session);
  // An absent, blank and unknown token all give the same answer, so the phone can't tell them
  // apart.
  if (!token) return std::unexpected(ApiError::sign_in());
  auto session = sessions.find(*token, now_moment());
  if (!session) return std::unexpected(ApiError::sign_in());
  return *session;
}

}  // namespace quorva
