/*
 * Saves attendance from the office PC, asking for an owner's approval when the change comes too
 * late. save_from_office first looks up when the class was last saved, then uses
 * correction_is_late to compare that moment with now. Only a late change by someone who isn't an
 * owner needs an approval, which check_owner_approval turns into the approving owner's name. The
 * save itself is left to save_attendance, which writes that name into the same transaction as the
 * marks.
 */
#include "attendance/corrections.hpp"

#include "base/result.hpp"
#include "base/text.hpp"

namespace quorva {
namespace {

constexpr std::string_view kApprovalNeeded =
    "This attendance was saved more than 30 minutes ago, so the owner needs to approve the change.";

// When the class of the input was saved before; nothing for a date that doesn't read.
std::expected<std::optional<std::string>, AppError> earlier_save(db::Db& db, const SaveInput& input) {
  // This reads the date the same way save_attendance does, so a date that doesn't read finds no
  // earlier save here and is then refused there with "Enter the date.".
  const auto date = read_date(trim_white(input.date));
  if (!date) return std::optional<std::string>{};
  auto saved_at = db.one_text("SELECT saved_at FROM sessions WHERE batch_id = ?1 AND date = ?2",
                              input.batch_id, date_text(*date));
  if (!saved_at) return std::unexpected(AppError::from(saved_at.error()));
  return std::move(*saved_at);
}

}  // namespace

bool correction_is_late(std::string_view saved_at, Moment now) {
  const auto saved = read_moment(saved_at);
  // Only a gap strictly greater than kFreeCorrection counts. For a save at 10:00:00, a change at
  // 10:30:00 (exactly 1800 s) is still free, and one at 10:30:01 is late. An unreadable saved_at
  // gives false.
  return saved && now - std::chrono::system_clock::from_time_t(*saved) > kFreeCorrection;
}

std::expected<Sheet, AppError> save_from_office(db::Db& db, const SaveInput& input,
                                                const std::optional<OwnerApproval>& approval, AccessRole role,
                                                Moment now, Date today) {
  const auto saved_at = TRY(earlier_save(db, input));
  std::optional<std::string> approved_by;
  // Owners skip the check entirely. A first save, or a change within 30 minutes, never looks at
  // the approval, even when one was sent.
  if (saved_at && correction_is_late(*saved_at, now) && role != AccessRole::Owner) {
    if (!approval)
      return std::unexpected(AppError::invalid({Problem{"ownerApproval", std::string(kApprovalNeeded)}}));
    approved_by = TRY(check_owner_approval(db, *approval));
  }
  // Passing no phone mark makes save_attendance stamp the save with the current time and a
  // "system" actor.
  return save_attendance(db, input, today, std::nullopt, approved_by);
}

}  // namespace quorva
