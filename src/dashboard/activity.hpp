#pragma once
#include <expected>
#include <vector>

#include "base/errors.hpp"
#include "dashboard/activity_lines.hpp"
#include "store/db.hpp"

// The dashboard's "Recent activity": the newest audit rows as short sentences.
namespace quorva {

// Audit rows read per call, whatever the size of the log; rows without a line count too.
inline constexpr int kActivityRows = 300;
// Lines shown at most.
inline constexpr std::size_t kActivityLines = 12;

// At most kActivityLines lines from the newest kActivityRows rows other than sign-ins and sign-outs,
// newest first; salary lines only for an owner. The caller holds the database lock.
[[nodiscard]] std::expected<std::vector<ActivityItem>, DbError> recent_activity(db::Db& db, bool owner);

}  // namespace quorva
