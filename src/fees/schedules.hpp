// Inside fees/: working out a student's fee schedule from its source, and the fee row of a schedule.
#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "base/money.hpp"
#include "calendar/plans.hpp"
#include "fees/fee_sources.hpp"
#include "fees/fees.hpp"

namespace quorva {

// Each plan's split of each fee, worked out once: the members of a batch mostly share its fee.
class Splits {
 public:
  explicit Splits(const PlanParts& parts) : parts_(parts) {}

  const std::vector<plans::Share>& of(std::int64_t plan_id, std::int64_t fee) {
    auto [at, added] = done_.try_emplace({plan_id, fee});
    if (added) {
      const auto plan = parts_.find(plan_id);
      if (plan != parts_.end()) at->second = plans::split(fee, plan->second);
    }
    return at->second;
  }

 private:
  const PlanParts& parts_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<plans::Share>> done_;
};

// The fee of each batch spread over its plan's dates: one sum per distinct date, plus what fell to paper.
struct Spread {
  std::vector<std::pair<std::string, RupeeSum>> by_date;
  RupeeSum paper;
};

// A schedule and what it is worked out in. The year's schedules are built one after another into the
// same buffers, so that after the first few a student mostly costs no allocation.
struct ScheduleBuffers {
  Spread spread;
  FeeSchedule schedule;
};

// The one computation of a schedule, fed the same way by fee_schedule and year_fee_rows; the schedule is
// left in the buffers.
[[nodiscard]] std::expected<void, AppError> build_schedule(const FeeStudent& student, ScheduleSource source,
                                                           Splits& splits, std::string_view today,
                                                           ScheduleBuffers& buffers);
// The row of a schedule; the student's texts move into it.
[[nodiscard]] std::expected<FeeRow, AppError> summarise(FeeStudent student, std::int64_t student_id,
                                                        const FeeSchedule& schedule, std::string_view day);

}  // namespace quorva
