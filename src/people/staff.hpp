// staff: the centre's office staff, their access roles and monthly salaries.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/roles.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// The argument of staff_save.
struct StaffInput {
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::string> job_title;
  std::string access_role;
  std::string phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<std::string> photo;
  std::optional<std::string> joined_on;
  std::int64_t monthly_salary = 0;
  std::optional<std::string> pin;
  std::optional<bool> active;
  bool operator==(const StaffInput&) const = default;
};

// An office staff member as the interface receives it.
struct Staff {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> job_title;
  std::string access_role;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<std::string> photo;  // data URL
  std::optional<std::string> joined_on;
  std::int64_t monthly_salary = 0;
  bool has_pin = false;
  bool pin_locked = false;
  bool active = true;
  bool operator==(const Staff&) const = default;
};

// Checks and saves in one transaction, never leaving the centre without an active owner.
[[nodiscard]] std::expected<Staff, AppError> save_staff(db::Db& db, platform::Platform& platform,
                                                        const StaffInput& input);
// Every staff member: active first, owners first, then by name.
[[nodiscard]] std::expected<std::vector<Staff>, AppError> list_staff(db::Db& db);
// Sets every monthly salary to 0 unless the user is an owner.
void hide_staff_pay(std::vector<Staff>& staff, AccessRole role);

}  // namespace quorva
