#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/auth.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// The teachers' phones: registering a phone at its first sign-in, its status, and the office's list
// and decisions.
namespace quorva {
class JsonWriter;
namespace platform {
class Platform;
}

enum class DeviceStatus { Pending, Approved, Rejected };
// Exactly "approved" and "rejected" are read as such; anything else is pending.
DeviceStatus device_status_of(std::string_view text);
std::string_view device_status_text(DeviceStatus status);

// The device row a phone session was made with. A restore of an older backup can give its id to
// another teacher's phone, so the teacher and the token's hash name the row too.
struct DeviceKey {
  std::int64_t id = 0;
  std::int64_t teacher_id = 0;
  std::string token_hash;
};

// What a sign-in's database work hands back.
struct PhoneLogin {
  std::string name;
  std::optional<std::string> device_token;  // only when this sign-in registered the phone
  DeviceKey device;
  bool approved = false;
};

// A phone found by its token.
struct DeviceRef {
  std::int64_t id = 0;
  std::int64_t teacher_id = 0;
  DeviceStatus status = DeviceStatus::Pending;
};

// One phone as the office lists it.
struct Device {
  std::int64_t id = 0;
  std::int64_t teacher_id = 0;
  std::string teacher_name;
  std::string label;
  DeviceStatus status = DeviceStatus::Pending;
  std::string created_at;
  std::optional<std::string> decided_at;
  std::optional<std::string> last_seen;
};
void write_json(JsonWriter& out, const Device& device);

// The office's decision on one phone.
struct DeviceDecision {
  std::int64_t device_id = 0;
  std::string teacher_name;
  std::string label;
  bool approve = false;
};

// "{system} · {browser}" from a User-Agent text, as in "Android · Chrome".
std::string device_label(std::string_view user_agent);
// The phone of a teacher whose PIN was right (record_pin_check gave the name): found by its token for
// this teacher, or registered new; refused when the office has blocked it.
[[nodiscard]] std::expected<PhoneLogin, AppError> phone_login(db::Db& db, platform::Platform& platform,
                                                              std::int64_t teacher_id, std::string name,
                                                              const std::optional<std::string>& device_token,
                                                              std::string_view label);
// One transaction: a pending phone for the teacher with the token's hash, and its "device.new" row.
[[nodiscard]] std::expected<std::int64_t, DbError> add_device_tx(db::Db& db, std::int64_t teacher_id,
                                                                 std::string_view token,
                                                                 std::string_view label);
// The status of a session's phone; a phone whose row is gone, or whose id now names another row, is
// rejected.
[[nodiscard]] std::expected<DeviceStatus, AppError> device_status(db::Db& db, const DeviceKey& device);
// The phone holding the token (hashed as received), or nothing.
[[nodiscard]] std::expected<std::optional<DeviceRef>, AppError> device_by_token(db::Db& db,
                                                                                std::string_view token);
// Every phone: the waiting ones first, then by teacher without regard to case, newest first.
[[nodiscard]] std::expected<std::vector<Device>, AppError> list_devices(db::Db& db);
// The phone's teacher and label for a decision, or "That phone is no longer on the list. ...".
[[nodiscard]] std::expected<DeviceDecision, AppError> device_for_decision(db::Db& db, std::int64_t device_id,
                                                                          bool approve);
// One transaction: the new status with its time, and "device.approve" or "device.reject".
[[nodiscard]] std::expected<void, DbError> decide_device_tx(db::Db& db, const DeviceDecision& decision);

}  // namespace quorva
