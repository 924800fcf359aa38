/*
 * Converts AccessRole to and from its stored text; unknown text reads as Office.
 */
#include "roles.hpp"

namespace quorva {

std::string_view role_text(AccessRole role) {
  return role == AccessRole::Owner ? "owner" : "office";
}

AccessRole role_from_text(std::string_view text) {
  return text == "owner" ? AccessRole::Owner : AccessRole::Office;
}

}  // namespace quorva
