#pragma once
#include "centre_shape.hpp"
#include "centre_writer.hpp"

// What the dashboard reads beyond the rest of the generated centre: an audit log of about
// kAuditRows rows whose latest part mixes every action the recent activity shows with sign-ins and
// other actions, two locked PINs, and this month's salaries paid for about half of the people.
namespace quorva::bench {

inline constexpr std::int64_t kAuditRows = 250000;
inline constexpr int kLockedPins = 2;

// Adds the rows, each action's detail in the form its writer gives it.
void write_dashboard_rows(AppState& state, const CentreShape& shape, const WrittenCentre& written);

}  // namespace quorva::bench
