/*
 * Registers teachers' phones in the teacher_devices table and tracks the office's approval of
 * them. A sign-in goes through phone_login. It finds the phone by the hash of the token the phone
 * already holds. Failing that, it makes a random token and adds a pending row through
 * add_device_tx. Only the hash is stored; the plain token goes back once, in PhoneLogin. Later
 * requests find the row again with device_status or device_by_token. The office reads
 * list_devices, and device_for_decision fetches the names that decide_device_tx writes into the
 * audit row beside the new status.
 */
#include "phone/phone.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "app/auth.hpp"
#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "phone/tokens.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// Labels are cut to this many UTF-8 characters, not bytes, before they are stored.
constexpr std::size_t kLabelChars = 60;

// A label part and up to two substrings that mark it in a User-Agent; an empty needle fills an
// unused slot and is skipped.
struct LabelPart {
  std::string_view name;
  std::array<std::string_view, 2> needles;
};

constexpr std::array<LabelPart, 5> kSystems{{
    {"iPhone", {"iPhone", ""}},
    {"iPad", {"iPad", ""}},
    {"Android", {"Android", ""}},
    {"Windows", {"Windows", ""}},
    {"Mac", {"Mac OS", ""}},
}};

// Order decides overlaps: a text holding both "Edg/" and "Chrome" is named Edge because Edge is
// checked first, and Chrome is checked before Safari in the same way.
constexpr std::array<LabelPart, 5> kBrowsers{{
    {"Samsung Internet", {"SamsungBrowser", ""}},
    {"Edge", {"EdgA", "Edg/"}},
    {"Firefox", {"Firefox", "FxiOS"}},
    {"Chrome", {"CriOS", "Chrome"}},
    {"Safari", {"Safari", ""}},
}};

template <std::size_t N>
std::string_view first_part(const std::array<LabelPart, N>& parts, std::string_view text,
                            std::string_view none) {
  // Gives the name of the first part, in array order, any of whose needles occurs in the text, or
  // none when no part matches.
  for (const auto& part : parts)
    for (auto needle : part.needles)
      if (!needle.empty() && text.find(needle) != std::string_view::npos) return part.name;
  return none;
}

// The first max characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that isn't 10xxxxxx starts a character, and the cut falls just before character
    // number max+1. With max 2 and "aéb", it counts a, then é's lead byte, skips é's continuation
    // byte, and stops at b, giving "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace

DeviceStatus device_status_of(std::string_view text) {
  if (text == "approved") return DeviceStatus::Approved;
  if (text == "rejected") return DeviceStatus::Rejected;
  // Any other text, including an empty one, counts as pending.
  return DeviceStatus::Pending;
}

std::string_view device_status_text(DeviceStatus status) {
  switch (status) {
    case DeviceStatus::Approved:
      return "approved";
    case DeviceStatus::Rejected:
      return "rejected";
    case DeviceStatus::Pending:
      break;
  }
  return "pending";
}

void write_json(JsonWriter& out, const Device& device) {
  out.begin_object();
  out.field("id", device.id).field("teacherId", device.teacher_id).field("teacherName", device.teacher_name);
  out.field("label", device.label).field("status", device_status_text(device.status));
  out.field("createdAt", device.created_at)
      .field("decidedAt", device.decided_at)
      .field("lastSeen", device.last_seen);
  out.end_object();
}

std::string device_label(std::string_view user_agent) {
  // Parts that aren't recognised fall back to "Phone" and "Browser", so the label is never empty;
  // the two halves are joined by a middle dot.
  return std::string(first_part(kSystems, user_agent, "Phone")) + " \u00b7 " +
         std::string(first_part(kBrowsers, user_agent, "Browser"));
}

std::expected<PhoneLogin, AppError> phone_login(db::Db& db, platform::Platform& platform,
                                                std::int64_t teacher_id, std::string name,
                                                const std::optional<std::string>& device_token,
                                                std::string_view label) {
  // An empty token is treated like no token. The query also requires this teacher, so a token from
  // another teacher's row finds nothing and the phone is registered anew.
  if (device_token && !device_token->empty()) {
    std::string hash = token_hash(*device_token);
    auto q = TRY(db.query("SELECT id, status FROM teacher_devices WHERE token_hash = ?1 AND teacher_id = ?2",
                          hash, teacher_id));
    if (TRY(q.next())) {
      const std::int64_t device_id = q.int64(0);
      const std::string status = q.text(1);
      // A blocked phone is refused outright. A pending or approved one is let in, with approved
      // true only for exactly "approved".
      if (status == "rejected")
        return std::unexpected(AppError::failed("The office has blocked this phone for " + name +
                                                ". Ask the office to approve it on the Staff screen."));
      TRY(db.run("UPDATE teacher_devices SET last_seen = ?1 WHERE id = ?2", now_stamp(), device_id));
      // No device_token is returned here, because the phone already holds it.
      return PhoneLogin{
          std::move(name), std::nullopt, {device_id, teacher_id, std::move(hash)}, status == "approved"};
    }
  }
  // A fresh token: only its hash reaches the database, and the plain token is returned once so the
  // caller can hand it to the phone. A new phone is never approved at once.
  std::string token = TRY(random_token(platform, 32));
  const std::int64_t device_id = TRY(add_device_tx(db, teacher_id, token, first_chars(label, kLabelChars)));
  DeviceKey device{device_id, teacher_id, token_hash(token)};
  return PhoneLogin{std::move(name), std::move(token), std::move(device), false};
}

std::expected<std::int64_t, DbError> add_device_tx(db::Db& db, std::int64_t teacher_id,
                                                   std::string_view token, std::string_view label) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<std::int64_t, DbError> {
    // created_at and last_seen get the same stamp (?4). The insert and its audit row share the
    // transaction, so either both are written or neither.
    TRY(
        tx.run("INSERT INTO teacher_devices (teacher_id, token_hash, label, created_at, last_seen) VALUES "
               "(?1, ?2, ?3, ?4, ?4)",
               teacher_id, token_hash(token), label, now_stamp()));
    const std::int64_t id = tx.last_insert_rowid();
    TRY(audit(tx, "teacher", teacher_id, id, "device.new", label));
    return id;
  });
}

std::expected<DeviceStatus, AppError> device_status(db::Db& db, const DeviceKey& device) {
  auto status = TRY(
      db.one_text("SELECT status FROM teacher_devices WHERE id = ?1 AND teacher_id = ?2 AND token_hash = ?3",
                  device.id, device.teacher_id, device.token_hash));
  // When no row matches all three of id, teacher and hash, the phone reads as rejected, so a stale
  // key can't pass as approved.
  if (!status) return DeviceStatus::Rejected;
  return device_status_of(*status);
}

std::expected<std::optional<DeviceRef>, AppError> device_by_token(db::Db& db, std::string_view token) {
  // Looked up by hash alone, across all teachers; only the first row is read.
  auto q = TRY(db.query("SELECT id, teacher_id, status FROM teacher_devices WHERE token_hash = ?1",
                        token_hash(token)));
  if (!TRY(q.next())) return std::optional<DeviceRef>{};
  return DeviceRef{q.int64(0), q.int64(1), device_status_of(q.text(2))};
}

std::expected<std::vector<Device>, AppError> list_devices(db::Db& db) {
  // coalesce shows "Phone" for rows without a label. The sort key d.status <> 'pending' is false
  // for pending rows, so they come first.
  auto q = TRY(db.query(
      "SELECT d.id, d.teacher_id, t.name, coalesce(d.label, 'Phone'), d.status, d.created_at, d.decided_at, "
      "d.last_seen FROM teacher_devices d JOIN teachers t ON t.id = d.teacher_id "
      "ORDER BY d.status <> 'pending', t.name COLLATE NOCASE, d.created_at DESC"));
  std::vector<Device> devices;
  while (TRY(q.next()))
    devices.push_back({q.int64(0), q.int64(1), q.text(2), q.text(3), device_status_of(q.text(4)), q.text(5),
                       q.opt_text(6), q.opt_text(7)});
  return devices;
}

std::expected<DeviceDecision, AppError> device_for_decision(db::Db& db, std::int64_t device_id,
                                                            bool approve) {
  // The names are read before the decision so that decide_device_tx can record them in the audit
  // detail.
  auto q =
      TRY(db.query("SELECT t.name, coalesce(d.label, 'Phone') FROM teacher_devices d JOIN teachers t ON t.id "
                   "= d.teacher_id "
                   "WHERE d.id = ?1",
                   device_id));
  if (!TRY(q.next()))
    return std::unexpected(AppError::failed("That phone is no longer on the list. Reload and try again."));
  return DeviceDecision{device_id, q.text(0), q.text(1), approve};
}

std::expected<void, DbError> decide_device_tx(db::Db& db, const DeviceDecision& decision) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // A decision that isn't approve writes "rejected", and decided_at takes the current stamp. The
    // audit row is written as "system" with no actor id.
    TRY(tx.run("UPDATE teacher_devices SET status = ?1, decided_at = ?2 WHERE id = ?3",
               decision.approve ? "approved" : "rejected", now_stamp(), decision.device_id));
    // "phone" before "teacher": the sorted order of plain json.
    const std::string detail = detail_text({{"phone", decision.label}, {"teacher", decision.teacher_name}});
    return audit(tx, "system", std::nullopt, decision.device_id,
                 decision.approve ? "device.approve" : "device.reject", detail);
  });
}

}  // namespace quorva
