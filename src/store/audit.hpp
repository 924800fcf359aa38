#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/db.hpp"

// The audit log: one row for every change a person makes, in the same transaction as the change.
namespace quorva {

// Who is signed in on the office PC, as the audit writer sees it.
struct SignedInStaff {
  bool signed_in = false;
  std::int64_t staff_id = 0;
};

// Reads the process-wide record of the signed-in office user.
SignedInStaff current_staff();
// Replaces it; only the session's set_user calls this, together with AppState's user.
void set_current_staff(std::optional<std::int64_t> staff_id);

// Writes one audit row. A "system" action taken while an office user is signed in is credited to
// that user when it has no device or its action begins "device.".
[[nodiscard]] std::expected<void, DbError> audit(db::Db& db, std::string_view actor_kind,
                                                 std::optional<std::int64_t> actor_id,
                                                 std::optional<std::int64_t> device_id,
                                                 std::string_view action,
                                                 std::optional<std::string_view> detail);
// Writes a "system" row credited to nobody, whoever is signed in: for a change after which the signed-in
// user's staff id may name somebody else (a restore brings in another centre's staff).
[[nodiscard]] std::expected<void, DbError> audit_uncredited(db::Db& db, std::string_view action,
                                                            std::optional<std::string_view> detail);
// Writes a "system" audit row naming the record it is about.
[[nodiscard]] std::expected<void, DbError> audit_entity(db::Db& db, std::string_view action,
                                                        std::string_view entity, std::int64_t entity_id,
                                                        std::optional<std::string_view> detail);
// The detail of an audit row as one line of JSON; text that is not UTF-8 is replaced, never thrown on.
std::string detail_text(const nlohmann::json& detail);

}  // namespace quorva
