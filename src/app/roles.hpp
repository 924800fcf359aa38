#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace quorva::platform {
class Platform;
}

namespace quorva {

// What a signed-in office user may do.
enum class AccessRole { Owner, Office };

// The text kept in staff.access_role and sent in JSON.
std::string_view role_text(AccessRole role);
// "owner" gives Owner; any other text gives Office.
AccessRole role_from_text(std::string_view text);

// A person's kind: picks the teachers or the staff table for PINs, check-ins, leave, advances and pay.
enum class Kind { Teacher, Staff };

// "teacher" or "staff"; also the actor kind of their audit rows.
std::string_view kind_text(Kind kind);
// The kind named by "teacher" or "staff", else nothing.
std::optional<Kind> kind_from_text(std::string_view text);
// The table that holds people of the kind: "teachers" or "staff".
std::string_view kind_table(Kind kind);

// The person signed in on the office PC.
struct OfficeUser {
  std::int64_t id;
  std::string name;
  AccessRole role;
  bool operator==(const OfficeUser&) const = default;
};

// One person of the office sign-in list.
struct OfficePerson {
  std::int64_t id;
  std::string name;
  AccessRole role;
  std::optional<std::string> job_title;
  bool has_pin;
  bool pin_locked;
};

// The active staff who may sign in on the office PC: owners first, then by name.
[[nodiscard]] std::expected<std::vector<OfficePerson>, DbError> office_people(db::Db& db);
// The role stored for a staff member.
[[nodiscard]] std::expected<AccessRole, DbError> staff_role(db::Db& db, std::int64_t staff_id);
// Stores the first owner (job title "Owner") with the PIN's hash and the "owner.create" row; gives the id.
[[nodiscard]] std::expected<std::int64_t, DbError> create_owner_tx(db::Db& db, platform::Platform& platform,
                                                                   std::string_view name,
                                                                   std::optional<std::string_view> phone,
                                                                   std::string_view pin);
// The "sign_in" and "sign_out" audit rows, each in a transaction of its own.
[[nodiscard]] std::expected<void, DbError> audit_sign_in(db::Db& db, std::int64_t staff_id);
[[nodiscard]] std::expected<void, DbError> audit_sign_out(db::Db& db, std::int64_t staff_id);

}  // namespace quorva
