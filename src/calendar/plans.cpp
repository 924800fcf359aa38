/*
 * Checks, stores and lists a year's instalment plans, and splits a fee over a plan's parts.
 * save_plan gathers every problem with the name, the part count, each part's date and percent, the
 * total, name clashes and batches that end before the last due date. It returns them together.
 * Only a plan with no problems goes to tx_save_plan, which rewrites the plan row and all its
 * parts, with the audit row, in one transaction. The saved plan is then read back through
 * list_plans.
 */
#include "calendar/plans.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::size_t kPlanNameMax = 60;
constexpr std::size_t kMostParts = 12;
// Both the cap on one part's percent and the total that every plan's parts must reach.
constexpr std::int64_t kWholeFee = 100;

using Int64Limits = std::numeric_limits<std::int64_t>;

// Errors for a part go under a zero-based key such as "parts.0".
std::string part_field(std::size_t i) {
  return fmt::format("parts.{}", i);
}

// Wrong percents are reported, not overflowed, however large they are.
std::int64_t percent_sum(std::span<const Part> parts) {
  std::int64_t sum = 0;
  // On overflow the sum sticks at the limit in the direction of the part that overflowed, and
  // adding goes on from there. The result is only compared with 100 and shown.
  for (const Part& part : parts)
    if (__builtin_add_overflow(sum, part.percent, &sum))
      sum = part.percent < 0 ? Int64Limits::min() : Int64Limits::max();
  return sum;
}

// Each part's due date as read (nothing where it did not read), with the problems of each part.
std::vector<std::optional<Date>> check_parts(FieldErrors& errors, std::span<const Part> parts) {
  std::vector<std::optional<Date>> dates;
  // previous is the last date that read, so an unreadable one is skipped: with due dates of June,
  // blank and May, the third is flagged against the first. The same day twice is also refused.
  std::optional<Date> previous;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string field = part_field(i);
    const auto due = read_date(trim_white(parts[i].due));
    if (!due)
      errors.add_str(field, "Enter the due date.");
    else if (previous && *previous >= *due)
      errors.add_str(field, "Each due date must come after the one before it.");
    if (due) previous = due;
    // A part can get both a date message and a percent message under the same key.
    if (parts[i].percent < 1 || parts[i].percent > kWholeFee)
      errors.add_str(field, "Each instalment must be 1% to 100%.");
    // dates keeps one entry per part, in the parts' order.
    dates.push_back(due);
  }
  return dates;
}

// A failed look-up counts as no clash: the table's own unique name still guards the write.
bool name_taken(db::Db& db, std::int64_t year_id, std::string_view name, std::optional<std::int64_t> id) {
  // The match is case-insensitive and covers only the year's active plans. For a new plan id is
  // null, and "id IS NOT NULL" holds for every row, so no plan is excluded.
  auto found = db.one_int(
      "SELECT id FROM instalment_plans WHERE academic_year_id = ?1 AND active = 1 "
      "AND lower(name) = lower(?2) AND id IS NOT ?3",
      year_id, name, id);
  return found && found->has_value();
}

std::expected<std::vector<std::string>, DbError> batches_ending_before(db::Db& db, std::int64_t plan_id,
                                                                       Date last_due) {
  // End dates compare as date_text strings.
  auto q = TRY(db.query("SELECT code FROM batches WHERE plan_id = ?1 AND end_date < ?2 ORDER BY code",
                        plan_id, date_text(last_due)));
  std::vector<std::string> codes;
  while (TRY(q.next()))
    codes.push_back(q.text(0));
  return codes;
}

// The audit detail holds the cleaned name but each due date as it was sent.
std::string save_detail(std::string_view name, std::span<const Part> parts) {
  nlohmann::json list = nlohmann::json::array();
  for (const Part& part : parts)
    list.push_back({{"due", part.due}, {"percent", part.percent}});
  const nlohmann::json detail = {{"name", name}, {"parts", list}};
  return detail_text(detail);
}

std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  // The clamps keep the cast in range, since converting a double at or beyond the int64 limits is
  // undefined.
  if (value >= static_cast<double>(Int64Limits::max())) return Int64Limits::max();
  if (value <= static_cast<double>(Int64Limits::min())) return Int64Limits::min();
  return static_cast<std::int64_t>(value);
}

// fee × percent in whole hundreds of rupees, halves away from zero. A product beyond 64 bits is
// taken in floating point rather than wrapped.
std::int64_t rounded_share(std::int64_t fee, std::int64_t percent) {
  std::int64_t product = 0;
  const double scaled = __builtin_mul_overflow(fee, percent, &product)
                            ? static_cast<double>(fee) * static_cast<double>(percent)
                            : static_cast<double>(product);
  // For example, a fee of 25000 at 33% makes 825000, which is 82.5 hundreds, rounded to 83, giving
  // a share of 8300.
  const std::int64_t hundreds = saturate(std::round(scaled / 100.0 / 100.0));
  std::int64_t share = 0;
  if (__builtin_mul_overflow(hundreds, 100, &share))
    share = hundreds < 0 ? Int64Limits::min() : Int64Limits::max();
  return share;
}

}  // namespace

std::expected<std::vector<Part>, DbError> load_plan_parts(db::Db& db, std::int64_t plan_id) {
  auto q = TRY(db.query("SELECT due_date, percent FROM instalment_plan_parts WHERE plan_id = ?1 ORDER BY seq",
                        plan_id));
  std::vector<Part> parts;
  while (TRY(q.next()))
    parts.push_back({.due = q.text(0), .percent = q.int64(1)});
  return parts;
}

std::expected<std::vector<Plan>, DbError> list_plans(db::Db& db, std::int64_t year_id) {
  std::vector<Plan> plans;
  {
    auto q =
        TRY(db.query("SELECT p.id, p.name, (SELECT count(*) FROM batches b WHERE b.plan_id = p.id) "
                     "FROM instalment_plans p WHERE p.academic_year_id = ?1 AND p.active = 1 ORDER BY p.id",
                     year_id));
    while (TRY(q.next()))
      plans.push_back({.id = q.int64(0), .name = q.text(1), .parts = {}, .batches = q.int64(2)});
  }
  // The inner scope has ended the list query before each plan's parts are read; each id is set
  // from its row, so the dereference is filled.
  for (Plan& plan : plans)
    plan.parts = TRY(load_plan_parts(db, *plan.id));
  return plans;
}

std::expected<Plan, AppError> save_plan(db::Db& db, std::int64_t year_id, const Plan& plan) {
  FieldErrors errors;
  const std::string name = required_text(errors, "name", plan.name, "plan name", kPlanNameMax);
  if (plan.parts.empty() || plan.parts.size() > kMostParts)
    errors.add_str("parts", "A plan needs 1 to 12 instalments.");
  const std::vector<std::optional<Date>> dates = check_parts(errors, plan.parts);
  // An empty plan already has the count message, so its total is not checked.
  if (const std::int64_t sum = percent_sum(plan.parts); !plan.parts.empty() && sum != kWholeFee)
    errors.add("parts", fmt::format("The instalments add up to {}%. They must add up to 100%.", sum));
  if (name_taken(db, year_id, name, plan.id))
    errors.add_str("name", "There is already a plan with this name.");
  // Finds the latest part, by list position, whose date read.
  const auto last_read =
      std::find_if(dates.rbegin(), dates.rend(), [](const auto& d) { return d.has_value(); });
  // Only an existing plan can have batches; a failed look-up here aborts the save.
  if (last_read != dates.rend() && plan.id) {
    const auto codes = TRY(batches_ending_before(db, *plan.id, **last_read));
    if (!codes.empty())
      errors.add("parts",
                 fmt::format("The last due date is after these batches end: {}.", fmt::join(codes, ", ")));
  }
  if (!errors.empty()) return std::unexpected(errors.to_error());

  // With no errors every date read, so each optional is filled and due_dates lines up with the
  // parts.
  std::vector<Date> due_dates;
  for (const auto& date : dates)
    due_dates.push_back(*date);
  const std::int64_t id = TRY(tx_save_plan(db, plan, name, year_id, due_dates));
  // Reading the plan back fills in its batch count the way the list shows it.
  for (Plan& saved : TRY(list_plans(db, year_id)))
    if (saved.id == id) return std::move(saved);
  return std::unexpected(AppError::failed("That plan no longer exists."));
}

std::expected<std::int64_t, DbError> tx_save_plan(db::Db& db, const Plan& plan, std::string_view name,
                                                  std::int64_t year_id, std::span<const Date> due_dates) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<std::int64_t, DbError> {
    std::int64_t plan_id = 0;
    if (plan.id) {
      // The update matches only an active plan of this year. An id from another year, or of a
      // removed plan, gives "That plan no longer exists."
      TRY(tx.run(
          "UPDATE instalment_plans SET name = ?1 WHERE id = ?2 AND academic_year_id = ?3 AND active = 1",
          name, *plan.id, year_id));
      if (tx.changes() == 0) return std::unexpected(AppError::failed("That plan no longer exists."));
      // Every old part is dropped and the new ones are inserted with seq counting from 1, the
      // order load_plan_parts reads them in.
      TRY(tx.run("DELETE FROM instalment_plan_parts WHERE plan_id = ?1", *plan.id));
      plan_id = *plan.id;
    } else {
      TRY(tx.run("INSERT INTO instalment_plans (academic_year_id, name) VALUES (?1, ?2)", year_id, name));
      plan_id = tx.last_insert_rowid();
    }
    // due_dates must be at least as long as the parts, since it is indexed with the same i.
    for (std::size_t i = 0; i < plan.parts.size(); ++i)
      TRY(tx.run(
          "INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (?1, ?2, ?3, ?4)",
          plan_id, static_cast<std::int64_t>(i + 1), date_text(due_dates[i]), plan.parts[i].percent));
    TRY(audit(tx, "system", std::nullopt, std::nullopt, plan.id ? "plan.update" : "plan.create",
              save_detail(name, plan.parts)));
    return plan_id;
  });
}

std::expected<void, AppError> delete_plan(db::Db& db, std::int64_t plan_id) {
  // An archived year is read-only: its plans are answered as a save of one is.
  if (TRY(in_archived_year(db, "instalment_plans", plan_id)))
    return std::unexpected(AppError::failed("That plan no longer exists."));
  // Every batch counts here, active or not.
  const std::int64_t used =
      TRY(db.one_int("SELECT count(*) FROM batches WHERE plan_id = ?1", plan_id)).value_or(0);
  if (used > 0)
    return std::unexpected(
        AppError::failed(fmt::format("{} batch(es) use this plan. Move them to another plan first.", used)));
  TRY(tx_delete_plan(db, plan_id));
  return {};
}

std::expected<void, DbError> tx_delete_plan(db::Db& db, std::int64_t plan_id) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run("DELETE FROM instalment_plans WHERE id = ?1", plan_id));
    // The audit detail is the plan's id alone.
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "plan.delete", std::to_string(plan_id)));
    return {};
  });
}

namespace plans {

// Each part but the last takes its rounded share, capped at what is left, and the last takes the
// rest. For a fee of 0 or more with any parts, the shares therefore add up to the fee. A fee of
// 25000 over 33, 33 and 34% gives 8300, 8300 and 8400; a fee of 150 over 50 and 50% gives 100 and
// 50. Amounts never go below 0, and no parts give no shares.
std::vector<Share> split(std::int64_t fee, std::span<const Part> parts) {
  std::vector<Share> shares;
  shares.reserve(parts.size());
  std::int64_t left = fee;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::int64_t amount =
        std::max<std::int64_t>(last ? left : std::min(rounded_share(fee, parts[i].percent), left), 0);
    left -= amount;
    shares.push_back({.due = parts[i].due, .amount = amount});
  }
  return shares;
}

}  // namespace plans
}  // namespace quorva
