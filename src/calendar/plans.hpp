#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "store/db.hpp"

// The instalment plans of a year: how a batch's yearly fee is divided into parts with due dates.
namespace quorva {

// One part of a plan: its due date "YYYY-MM-DD" and its whole percent of the yearly fee.
struct Part {
  std::string due;
  std::int64_t percent = 0;
  bool operator==(const Part&) const = default;
};

// A plan with its parts in order and the number of batches on it (every batch, active or not).
struct Plan {
  std::optional<std::int64_t> id;  // nothing for a new plan
  std::string name;
  std::vector<Part> parts;
  std::int64_t batches = 0;
  bool operator==(const Plan&) const = default;
};

// The year's plans in id order, each with its parts.
[[nodiscard]] std::expected<std::vector<Plan>, DbError> list_plans(db::Db& db, std::int64_t year_id);
// The plan's parts in order; empty for a plan that does not exist.
[[nodiscard]] std::expected<std::vector<Part>, DbError> load_plan_parts(db::Db& db, std::int64_t plan_id);

// Checks the plan and saves it in the year; gives it back as list_plans reads it.
[[nodiscard]] std::expected<Plan, AppError> save_plan(db::Db& db, std::int64_t year_id, const Plan& plan);
// Writes the checked plan, its parts (with the dates as read) and its audit row; gives the plan's id.
[[nodiscard]] std::expected<std::int64_t, DbError> tx_save_plan(db::Db& db, const Plan& plan,
                                                                std::string_view name, std::int64_t year_id,
                                                                std::span<const Date> due_dates);

// Deletes a plan of a year not archived that no batch uses.
[[nodiscard]] std::expected<void, AppError> delete_plan(db::Db& db, std::int64_t plan_id);
// Deletes the plan (its parts go with it) and writes "plan.delete".
[[nodiscard]] std::expected<void, DbError> tx_delete_plan(db::Db& db, std::int64_t plan_id);

namespace plans {

// What falls due on one day.
struct Share {
  std::string due;
  std::int64_t amount = 0;
  bool operator==(const Share&) const = default;
};

// The fee over the parts: each but the last rounded to whole hundreds, the last takes what is left.
std::vector<Share> split(std::int64_t fee, std::span<const Part> parts);

}  // namespace plans
}  // namespace quorva
