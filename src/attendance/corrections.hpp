#pragma once
#include <chrono>
#include <optional>
#include <string_view>

#include "app/auth.hpp"
#include "app/roles.hpp"
#include "attendance/attendance.hpp"
#include "attendance/saving.hpp"
#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Late corrections on the office PC: after 30 minutes from a class's last save, office staff need an
// owner's approval, given on the spot with the owner's PIN. Owners are never asked; phones have their
// own rules.
namespace quorva {

// How long after a save office staff may change the class freely.
inline constexpr std::chrono::seconds kFreeCorrection{1800};

// True when now lies more than kFreeCorrection after the stored local moment saved_at, to the fraction
// of a second; a saved_at that doesn't read asks for nothing.
bool correction_is_late(std::string_view saved_at, Moment now);

// The office save: an approval checked when the change is late and the user no owner (one sent when
// none is needed is ignored), then the save, with the approval audited in its transaction.
[[nodiscard]] std::expected<Sheet, AppError> save_from_office(db::Db& db, const SaveInput& input,
                                                              const std::optional<OwnerApproval>& approval,
                                                              AccessRole role, Moment now, Date today);

}  // namespace quorva
