#pragma once
#include <cstdint>
#include <expected>
#include <string_view>

#include "app/roles.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "salary/salary.hpp"
#include "store/db.hpp"

// Marking a person's month paid, which freezes its money figures, and undoing the mark.
namespace quorva {

// Stores the line's figures as paid; answers the line as it now reads.
[[nodiscard]] std::expected<SalaryLine, AppError> mark_paid(db::Db& db, Kind kind, std::int64_t id,
                                                            std::string_view month, Date today);
// One transaction: any row of the month replaced by the paid one, and its "salary.paid" audit row.
[[nodiscard]] std::expected<void, DbError> mark_paid_tx(db::Db& db, std::string_view column, std::int64_t id,
                                                        std::string_view month, std::string_view name,
                                                        std::int64_t gross, std::int64_t deductions,
                                                        std::int64_t advances, std::int64_t net);
// Takes the mark away; answers the line worked out afresh.
[[nodiscard]] std::expected<SalaryLine, AppError> unmark_paid(db::Db& db, Kind kind, std::int64_t id,
                                                              std::string_view month);
// One transaction: the payment row deleted and its "salary.unpaid" audit row.
[[nodiscard]] std::expected<void, DbError> unmark_paid_tx(db::Db& db, std::int64_t payment_id,
                                                          std::string_view name, std::int64_t net,
                                                          std::string_view month);

}  // namespace quorva
