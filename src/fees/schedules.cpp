#include "fees/fees.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "base/format.hpp"
#include "base/money.hpp"
#include "base/result.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"

namespace quorva {
namespace {

constexpr std::string_view kStudentGone = "That student no longer exists.";
constexpr std::string_view kOpeningNote = "Opening balance";

// A batch of the student as the schedule reads it.
struct JoinedBatch {
  std::int64_t fee = 0;
  std::int64_t plan_id = 0;
  std::string joined_on;
};

// A pending amount from before the system took over the year.
struct OpeningBalance {
  std::int64_t amount = 0;
  std::string as_of;
  std::optional<std::string> covers_to;  // parts due on or before it were handled on paper
};

// What one student's schedule is made from, whether read for the student alone or for the whole year.
struct ScheduleSource {
  std::vector<JoinedBatch> batches;  // by code
  // The same batches with their texts, when read for the student alone. The year's rows show no batch,
  // so the year's sources leave it empty and stay small: there are thousands of them.
  std::vector<FeeBatch> shown;
  std::optional<OpeningBalance> opening;
  std::int64_t paid = 0;  // payments not cancelled
};

using PlanParts = std::unordered_map<std::int64_t, std::vector<Part>>;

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

AppError too_large(std::string_view name) {
  return AppError::failed(fmt::format("The fee figures of {} are too large to add up.", name));
}

// The fee of each batch spread over its plan's dates: one sum per distinct date, plus what fell to paper.
struct Spread {
  std::vector<std::pair<std::string, RupeeSum>> by_date;
  RupeeSum paper;
};

void add_on_date(Spread& spread, const std::string& due, std::int64_t amount) {
  auto found = std::ranges::find(spread.by_date, due, &std::pair<std::string, RupeeSum>::first);
  if (found == spread.by_date.end()) found = spread.by_date.insert(found, {due, RupeeSum{}});
  found->second += amount;
}

void spread_fees(const FeeStudent& student, const ScheduleSource& source, Splits& splits, Spread& spread) {
  const std::string* covers_to =
      source.opening && source.opening->covers_to ? &*source.opening->covers_to : nullptr;
  spread.by_date.clear();
  spread.paper = RupeeSum{};
  for (const JoinedBatch& joined : source.batches) {
    const std::string& start = std::max(student.admission_date, joined.joined_on);
    for (const plans::Share& share : splits.of(joined.plan_id, joined.fee)) {
      const std::string& due = share.due < start ? start : share.due;
      if (covers_to != nullptr && due <= *covers_to)
        spread.paper += share.amount;
      else
        add_on_date(spread, due, share.amount);
    }
  }
}

// The dated lines by date, with the discount taken off from the last line backwards; what the lines
// could not absorb is given back.
std::int64_t take_discount(std::vector<Instalment>& lines, std::int64_t discount) {
  std::int64_t left = discount;
  for (auto line = lines.rbegin(); line != lines.rend() && left > 0; ++line) {
    const std::int64_t taken = std::min(left, line->amount);
    line->amount -= taken;
    left -= taken;
  }
  std::erase_if(lines, [](const Instalment& line) { return line.amount == 0; });
  return left;
}

// Payments go to the lines in order: the opening balance first, then by date.
void spend_payments(std::vector<Instalment>& lines, std::int64_t paid_total, std::string_view today) {
  std::int64_t left = std::max<std::int64_t>(paid_total, 0);
  for (Instalment& line : lines) {
    line.paid = std::min(left, line.amount);
    if (left >= line.amount)
      line.status = InstalmentStatus::Paid;
    else if (line.due < today)
      line.status = InstalmentStatus::Overdue;
    else if (line.due == today)
      line.status = InstalmentStatus::DueToday;
    else if (line.paid > 0)
      line.status = InstalmentStatus::PartPaid;
    else
      line.status = InstalmentStatus::NotDue;
    left -= line.paid;
  }
}

// A schedule and what it is worked out in. The year's schedules are built one after another into the
// same buffers, so that after the first few a student mostly costs no allocation.
struct ScheduleBuffers {
  Spread spread;
  FeeSchedule schedule;
};

// The one computation of a schedule, fed the same way by fee_schedule and year_fee_rows; the schedule is
// left in the buffers.
std::expected<void, AppError> build_schedule(const FeeStudent& student, ScheduleSource source, Splits& splits,
                                             std::string_view today, ScheduleBuffers& buffers) {
  Spread& spread = buffers.spread;
  spread_fees(student, source, splits, spread);
  std::ranges::sort(spread.by_date, {}, &std::pair<std::string, RupeeSum>::first);
  FeeSchedule& schedule = buffers.schedule;
  schedule.lines.clear();
  schedule.batches.clear();
  schedule.opening = 0;
  schedule.paper = 0;
  for (auto& [due, sum] : spread.by_date) {
    const std::optional<std::int64_t> amount = sum.value();
    if (!amount) return std::unexpected(too_large(student.name));
    if (*amount > 0) schedule.lines.push_back({.due = std::move(due), .amount = *amount});
  }
  spread.paper -= take_discount(schedule.lines, student.discount);
  const std::optional<std::int64_t> paper = spread.paper.value();
  if (!paper) return std::unexpected(too_large(student.name));
  schedule.paper = std::max<std::int64_t>(*paper, 0);
  if (source.opening) {
    schedule.opening = source.opening->amount;
    if (source.opening->amount >= 1)
      schedule.lines.insert(schedule.lines.begin(), {.due = std::move(source.opening->as_of),
                                                     .amount = source.opening->amount,
                                                     .note = std::string(kOpeningNote)});
  }
  spend_payments(schedule.lines, source.paid, today);
  if (!source.shown.empty()) {
    schedule.batches = std::move(source.shown);
    return {};
  }
  for (const JoinedBatch& joined : source.batches)
    schedule.batches.push_back({.code = {}, .name = {}, .fee = joined.fee, .plan = {}});
  return {};
}

// A row of the student's batch query, its columns from `first` on, with its texts.
void add_joined_batch(ScheduleSource& source, const db::Query& q, int first) {
  source.batches.push_back(
      {.fee = q.int64(first + 4), .plan_id = q.int64(first + 6), .joined_on = q.text(first + 7)});
  source.shown.push_back({.code = q.text(first),
                          .name = batch_name(q.text(first + 1), q.text(first + 2), q.opt_text(first + 3)),
                          .fee = q.int64(first + 4),
                          .plan = q.text(first + 5)});
}

OpeningBalance opening_balance(const db::Query& q, int first) {
  return {.amount = q.int64(first), .as_of = q.text(first + 1), .covers_to = q.opt_text(first + 2)};
}

FeeStudent student_fields(const db::Query& q, int first) {
  return {.name = q.text(first),
          .class_name = q.text(first + 1),
          .parent_name = q.opt_text(first + 2),
          .parent_phone = q.opt_text(first + 3),
          .msg_lang = q.opt_text(first + 4),
          .active = q.int64(first + 5) != 0,
          .admission_date = q.text(first + 6),
          .discount = q.int64(first + 7)};
}

std::expected<ScheduleSource, DbError> read_student_source(db::Db& db, std::int64_t student_id,
                                                           std::int64_t year_id) {
  ScheduleSource source;
  {
    auto q = TRY(db.query(
        "SELECT b.code, b.class, b.subject, b.label, bs.fee, p.name, b.plan_id, bs.joined_on "
        "FROM batch_students bs JOIN batches b ON b.id = bs.batch_id "
        "JOIN instalment_plans p ON p.id = b.plan_id "
        "WHERE bs.student_id = ?1 AND b.academic_year_id = ?2 AND bs.left_on IS NULL ORDER BY b.code",
        student_id, year_id));
    while (TRY(q.next()))
      add_joined_batch(source, q, 0);
  }
  {
    auto q =
        TRY(db.query("SELECT amount, as_of, covers_to FROM opening_balances "
                     "WHERE student_id = ?1 AND academic_year_id = ?2",
                     student_id, year_id));
    if (TRY(q.next())) source.opening = opening_balance(q, 0);
  }
  source.paid = TRY(db.one_int("SELECT coalesce(sum(amount), 0) FROM payments "
                               "WHERE student_id = ?1 AND academic_year_id = ?2 AND cancelled_at IS NULL",
                               student_id, year_id))
                    .value_or(0);
  return source;
}

std::expected<PlanParts, DbError> parts_of_batches(db::Db& db, const std::vector<JoinedBatch>& batches) {
  PlanParts parts;
  for (const JoinedBatch& joined : batches)
    if (!parts.contains(joined.plan_id))
      parts.emplace(joined.plan_id, TRY(load_plan_parts(db, joined.plan_id)));
  return parts;
}

// One student as year_fee_rows reads them, with what the year holds for the student.
struct YearStudent {
  std::int64_t id = 0;
  FeeStudent student;
  ScheduleSource source;
};

// The students the year concerns (in a batch of the year not left, with an opening balance or any payment
// in it), in id order, each with a source; one query per table, with the year's plan parts.
struct YearSources {
  std::vector<YearStudent> students;
  PlanParts parts;
};

// The year's sources by student id, in a place for each student, and what the year's payments not
// cancelled add up to, whether or not a student has the id they name. Sorted ids rather than a hash
// map: the students are few and their ids mostly dense, so an id is mostly found at once.
class SourcesById {
 public:
  explicit SourcesById(std::vector<std::int64_t> ids)
      : ids_(std::move(ids)), sources_(ids_.size()), named_(ids_.size(), false) {}

  // The source of the student with the id, which the year now names; nothing when no student has it.
  ScheduleSource* named(std::int64_t id) {
    const std::optional<std::size_t> at = place(id);
    if (!at) return nullptr;
    named_[*at] = true;
    return &sources_[*at];
  }
  // The source of the student with the id when a row of the year names it, else nothing.
  ScheduleSource* find(std::int64_t id) {
    const std::optional<std::size_t> at = place(id);
    return at && named_[*at] ? &sources_[*at] : nullptr;
  }
  std::size_t size() const { return ids_.size(); }
  RupeeSum collected;

 private:
  std::optional<std::size_t> place(std::int64_t id) const {
    // Ids given in order from the first leave no gap: the place is the distance from the first.
    if (!ids_.empty() && id >= ids_.front()) {
      // Unsigned, so that ids far apart can't overflow the difference.
      const std::uint64_t guess = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(ids_.front());
      if (guess < ids_.size() && ids_[guess] == id) return guess;
    }
    const auto found = std::ranges::lower_bound(ids_, id);
    if (found == ids_.end() || *found != id) return std::nullopt;
    return static_cast<std::size_t>(found - ids_.begin());
  }

  std::vector<std::int64_t> ids_;
  std::vector<ScheduleSource> sources_;
  std::vector<bool> named_;
};

// The plan of each of the year's batches, by batch id. A batch whose plan row is missing is left out, as
// the student's own batch query (an inner join) leaves it out.
std::expected<std::unordered_map<std::int64_t, std::int64_t>, DbError> read_year_plans(db::Db& db,
                                                                                       std::int64_t year_id) {
  std::unordered_map<std::int64_t, std::int64_t> plans;
  auto q =
      TRY(db.query("SELECT b.id, b.plan_id FROM batches b JOIN instalment_plans p ON p.id = b.plan_id "
                   "WHERE b.academic_year_id = ?1",
                   year_id));
  while (TRY(q.next()))
    plans.emplace(q.int64(0), q.int64(1));
  return plans;
}

std::expected<std::vector<std::int64_t>, DbError> student_ids(db::Db& db) {
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(TRY(db.one_int("SELECT count(*) FROM students")).value_or(0)));
  auto q = TRY(db.query("SELECT id FROM students ORDER BY id"));
  while (TRY(q.next()))
    ids.push_back(q.int64(0));
  return ids;
}

std::expected<SourcesById, DbError> read_sources_by_id(db::Db& db, std::int64_t year_id) {
  SourcesById sources(TRY(student_ids(db)));
  const auto plans = TRY(read_year_plans(db, year_id));
  {
    // The year's rows show no batch: their batches carry the member's fee, in no order.
    auto q = TRY(db.query(
        "SELECT bs.student_id, bs.batch_id, bs.fee, bs.joined_on FROM batches b "
        "JOIN batch_students bs ON bs.batch_id = b.id WHERE b.academic_year_id = ?1 AND bs.left_on IS NULL",
        year_id));
    while (TRY(q.next())) {
      ScheduleSource* source = sources.named(q.int64(0));
      const auto plan = plans.find(q.int64(1));
      if (source == nullptr || plan == plans.end()) continue;
      // A student mostly has a few batches: one allocation rather than one per doubling.
      if (source->batches.empty()) source->batches.reserve(4);
      source->batches.push_back({.fee = q.int64(2), .plan_id = plan->second, .joined_on = q.text(3)});
    }
  }
  {
    auto q = TRY(db.query(
        "SELECT student_id, amount, as_of, covers_to FROM opening_balances WHERE academic_year_id = ?1",
        year_id));
    while (TRY(q.next()))
      if (ScheduleSource* source = sources.named(q.int64(0))) source->opening = opening_balance(q, 1);
  }
  {
    // sum() fails on overflow, as the student's own sum does; total() would round instead.
    auto q =
        TRY(db.query("SELECT student_id, coalesce(sum(CASE WHEN cancelled_at IS NULL THEN amount END), 0) "
                     "FROM payments WHERE academic_year_id = ?1 GROUP BY student_id",
                     year_id));
    while (TRY(q.next())) {
      sources.collected += q.int64(1);
      if (ScheduleSource* source = sources.named(q.int64(0))) source->paid = q.int64(1);
    }
  }
  return sources;
}

std::expected<PlanParts, DbError> read_year_parts(db::Db& db, std::int64_t year_id) {
  PlanParts parts;
  auto q = TRY(db.query(
      "SELECT plan_id, due_date, percent FROM instalment_plan_parts "
      "WHERE plan_id IN (SELECT plan_id FROM batches WHERE academic_year_id = ?1) ORDER BY plan_id, seq",
      year_id));
  while (TRY(q.next()))
    parts[q.int64(0)].push_back({.due = q.text(1), .percent = q.int64(2)});
  return parts;
}

std::expected<YearSources, DbError> read_year_sources(db::Db& db, std::int64_t year_id) {
  SourcesById sources = TRY(read_sources_by_id(db, year_id));
  YearSources year;
  year.students.reserve(sources.size());
  {
    // In id order, so that rows equal in every sort key keep one order from run to run; the fields of
    // a student the year doesn't concern are not read.
    auto q = TRY(db.query(
        "SELECT id, name, class, parent_name, parent_phone, msg_lang, active, admission_date, discount "
        "FROM students ORDER BY id"));
    while (TRY(q.next())) {
      ScheduleSource* source = sources.find(q.int64(0));
      if (source == nullptr) continue;
      year.students.push_back(
          {.id = q.int64(0), .student = student_fields(q, 1), .source = std::move(*source)});
    }
  }
  year.parts = TRY(read_year_parts(db, year_id));
  return year;
}

// The row of a schedule; the student's texts move into it.
std::expected<FeeRow, AppError> summarise(FeeStudent student, std::int64_t student_id,
                                          const FeeSchedule& schedule, std::string_view day) {
  RupeeSum yearly;
  for (const FeeBatch& batch : schedule.batches)
    yearly += batch.fee;
  yearly -= student.discount;
  RupeeSum total, paid, overdue, due_now;
  FeeRow row{.student_id = student_id,
             .name = std::move(student.name),
             .class_name = std::move(student.class_name),
             .parent_name = std::move(student.parent_name),
             .parent_phone = std::move(student.parent_phone),
             .msg_lang = std::move(student.msg_lang),
             .active = student.active,
             .discount = student.discount,
             .opening = schedule.opening,
             .paper = schedule.paper};
  for (const Instalment& line : schedule.lines) {
    total += line.amount;
    paid += line.paid;
    if (line.paid >= line.amount) continue;
    const std::int64_t owed = line.amount - line.paid;
    if (line.due < day) overdue += owed;
    if (line.due <= day) {
      due_now += owed;
      if (!row.due_since) row.due_since = line.due;
    } else if (!row.next_due) {
      row.next_due = line.due;
      row.next_amount = owed;
    }
  }
  if (!yearly.value() || !total.value() || !paid.value() || !overdue.value() || !due_now.value())
    return std::unexpected(too_large(row.name));
  row.yearly_fee = std::max<std::int64_t>(*yearly.value(), 0);
  row.total = *total.value();
  row.paid = *paid.value();
  row.balance = std::max<std::int64_t>(row.total - row.paid, 0);
  row.overdue = *overdue.value();
  row.due_now = *due_now.value();
  if (row.total == 0)
    row.status = FeeStatus::NoFee;
  else if (row.paid >= row.total)
    row.status = FeeStatus::PaidInFull;
  else if (row.overdue > 0)
    row.status = FeeStatus::Overdue;
  else if (row.due_now > 0)
    row.status = FeeStatus::DueToday;
  else
    row.status = FeeStatus::OnTrack;
  return row;
}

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

std::expected<FeeStudent, AppError> fee_student(db::Db& db, std::int64_t student_id) {
  auto q = TRY(
      db.query("SELECT name, class, parent_name, parent_phone, msg_lang, active, admission_date, discount "
               "FROM students WHERE id = ?1",
               student_id));
  if (!TRY(q.next())) return std::unexpected(AppError::failed(std::string(kStudentGone)));
  return student_fields(q, 0);
}

std::expected<FeeSchedule, AppError> fee_schedule(db::Db& db, const FeeStudent& student,
                                                  std::int64_t student_id, std::int64_t year_id, Date today) {
  ScheduleSource source = TRY(read_student_source(db, student_id, year_id));
  const PlanParts parts = TRY(parts_of_batches(db, source.batches));
  Splits splits(parts);
  ScheduleBuffers buffers;
  TRY(build_schedule(student, std::move(source), splits, date_text(today), buffers));
  return std::move(buffers.schedule);
}

std::expected<FeeRow, AppError> fee_summary(const FeeStudent& student, std::int64_t student_id,
                                            const FeeSchedule& schedule, Date today) {
  return summarise(student, student_id, schedule, date_text(today));
}

std::expected<FeeRow, AppError> fee_row(db::Db& db, std::int64_t student_id, std::int64_t year_id,
                                        Date today) {
  const FeeStudent student = TRY(fee_student(db, student_id));
  const FeeSchedule schedule = TRY(fee_schedule(db, student, student_id, year_id, today));
  return fee_summary(student, student_id, schedule, today);
}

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
