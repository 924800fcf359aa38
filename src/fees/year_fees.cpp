#include "fees/fees.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "fees/fee_sources.hpp"
#include "fees/schedules.hpp"

namespace quorva {
namespace {

// Highest status first, then the largest overdue, then by lower-cased name; ties keep their order.
void sort_fee_rows(std::vector<FeeRow>& rows) {
  struct Key {
    FeeStatus status;
    std::int64_t overdue;
    std::string name;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const FeeRow& row : rows)
    keys.push_back({row.status, row.overdue, lower_case(row.name)});
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (x.status != y.status) return x.status > y.status;
    if (x.overdue != y.overdue) return x.overdue > y.overdue;
    return x.name < y.name;
  });
  std::vector<FeeRow> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order)
    sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// The texts starting with the prefix are those from it up to the prefix with its last byte raised.
std::string after_prefix(std::string prefix) {
  ++prefix.back();
  return prefix;
}

// Today's collections with their count.
std::expected<FeeTotals, DbError> day_collections(db::Db& db, std::int64_t year_id, const std::string& day) {
  FeeTotals totals;
  // The range form of "paid_at starts with today" lets the year-and-moment index find the day's rows.
  auto q =
      TRY(db.query("SELECT coalesce(sum(amount), 0), count(*) FROM payments "
                   "WHERE academic_year_id = ?1 AND cancelled_at IS NULL AND paid_at >= ?2 AND paid_at < ?3",
                   year_id, day, after_prefix(day)));
  if (TRY(q.next())) {
    totals.collected_today = q.int64(0);
    totals.payments_today = q.int64(1);
  }
  return totals;
}

// The year's payments not cancelled, summed by the engine, which fails as it does on overflow.
std::expected<std::int64_t, DbError> collected_in_year(db::Db& db, std::int64_t year_id) {
  return TRY(db.one_int("SELECT coalesce(sum(amount), 0) FROM payments WHERE academic_year_id = ?1 AND "
                        "cancelled_at IS NULL",
                        year_id))
      .value_or(0);
}

// The year's collections: in all, and today's with their count.
std::expected<FeeTotals, DbError> year_collections(db::Db& db, std::int64_t year_id, const std::string& day) {
  FeeTotals totals = TRY(day_collections(db, year_id, day));
  totals.collected_year = TRY(collected_in_year(db, year_id));
  return totals;
}

// The overdue figures of a year's rows.
class OverdueSum {
 public:
  void add(const FeeRow& row) {
    overdue_ += row.overdue;
    if (row.status == FeeStatus::Overdue) ++behind_;
  }
  std::expected<void, AppError> into(FeeTotals& totals) const {
    if (!overdue_.value())
      return std::unexpected(AppError::failed("The overdue fees are too large to add up."));
    totals.overdue_amount = *overdue_.value();
    totals.students_behind = behind_;
    return {};
  }

 private:
  RupeeSum overdue_;
  std::int64_t behind_ = 0;
};

// The totals of the year's rows, each row worked out as year_fee_rows does but without the student's texts
// or the list's order; nothing when a figure is too large, as only the rows name the student.
std::expected<std::optional<FeeTotals>, DbError> totals_without_texts(db::Db& db, std::int64_t year_id,
                                                                      const std::string& day) {
  SourcesById sources = TRY(read_sources_by_id(db, year_id));
  const PlanParts parts = TRY(read_year_parts(db, year_id));
  Splits splits(parts);
  ScheduleBuffers buffers;
  OverdueSum overdue;
  auto q = TRY(db.query("SELECT id, active, admission_date, discount FROM students ORDER BY id"));
  while (TRY(q.next())) {
    ScheduleSource* source = sources.find(q.int64(0));
    if (source == nullptr) continue;
    FeeStudent student;
    student.active = q.int64(1) != 0;
    student.admission_date = q.text(2);
    student.discount = q.int64(3);
    if (!build_schedule(student, std::move(*source), splits, day, buffers)) return std::nullopt;
    const auto row = summarise(student, q.int64(0), buffers.schedule, day);
    if (!row) return std::nullopt;
    if (row->active || row->balance > 0) overdue.add(*row);
  }
  FeeTotals totals = TRY(day_collections(db, year_id, day));
  // A sum too large is left to the engine, so that its error is the one the walk gives.
  totals.collected_year =
      sources.collected.value() ? *sources.collected.value() : TRY(collected_in_year(db, year_id));
  if (!overdue.into(totals)) return std::nullopt;
  return totals;
}

}  // namespace

std::expected<std::vector<FeeRow>, AppError> year_fee_rows(db::Db& db, std::int64_t year_id, Date today) {
  YearSources year = TRY(read_year_sources(db, year_id));
  const std::string day = date_text(today);
  std::vector<FeeRow> rows;
  rows.reserve(year.students.size());
  Splits splits(year.parts);
  ScheduleBuffers buffers;
  for (YearStudent& entry : year.students) {
    TRY(build_schedule(entry.student, std::move(entry.source), splits, day, buffers));
    FeeRow row = TRY(summarise(std::move(entry.student), entry.id, buffers.schedule, day));
    if (row.active || row.balance > 0) rows.push_back(std::move(row));
  }
  sort_fee_rows(rows);
  return rows;
}

std::expected<FeeTotals, AppError> fee_totals(db::Db& db, std::int64_t year_id, std::span<const FeeRow> rows,
                                              Date today) {
  FeeTotals totals = TRY(year_collections(db, year_id, date_text(today)));
  OverdueSum overdue;
  for (const FeeRow& row : rows)
    overdue.add(row);
  TRY(overdue.into(totals));
  return totals;
}

std::expected<FeeTotals, AppError> year_fee_totals(db::Db& db, std::int64_t year_id, Date today) {
  const std::string day = date_text(today);
  std::optional<FeeTotals> totals = TRY(totals_without_texts(db, year_id, day));
  if (totals) return *totals;
  // A figure too large: the rows give the error, with the student's name.
  const std::vector<FeeRow> rows = TRY(year_fee_rows(db, year_id, today));
  return fee_totals(db, year_id, rows, today);
}

}  // namespace quorva
