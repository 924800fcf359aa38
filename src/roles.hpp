#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quorva {

// What a signed-in office user may do.
enum class AccessRole { Owner, Office };

// The text kept in staff.access_role and sent in JSON.
std::string_view role_text(AccessRole role);
// "owner" gives Owner; any other text gives Office.
AccessRole role_from_text(std::string_view text);

// The person signed in on the office PC.
struct OfficeUser {
  std::int64_t id;
  std::string name;
  AccessRole role;
  bool operator==(const OfficeUser&) const = default;
};

}  // namespace quorva
