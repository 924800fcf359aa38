/*
 * Works out a student's fee schedule and the fee row summarising it. spread_fees sums each joined
 * batch's plan shares by due date, moving shares due before the admission or joining date onto
 * that start date and counting shares due on or before the opening balance's covers_to date as
 * paper instead. build_schedule turns those sums into sorted dated lines, takes the discount from
 * the latest lines, puts any opening balance first and spends the payments down the lines in
 * order. summarise then totals the lines against a day. The buffers are cleared and refilled on
 * every build, so one set serves many students.
 */
#include "fees/schedules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/result.hpp"

namespace quorva {
namespace {

constexpr std::string_view kOpeningNote = "Opening balance";

AppError fees_too_large(std::string_view name) {
  return AppError::failed(fmt::format("The fee figures of {} are too large to add up.", name));
}

// The linear search keeps one entry per distinct date; a new date is added at the end, so by_date
// stays unsorted until build_schedule sorts it.
void add_on_date(Spread& spread, const std::string& due, std::int64_t amount) {
  auto found = std::ranges::find(spread.by_date, due, &std::pair<std::string, RupeeSum>::first);
  if (found == spread.by_date.end()) found = spread.by_date.insert(found, {due, RupeeSum{}});
  found->second += amount;
}

void spread_fees(const FeeStudent& student, const ScheduleSource& source, Splits& splits, Spread& spread) {
  // With no opening balance, or one without covers_to, every share stays on the dated lines.
  const std::string* covers_to =
      source.opening && source.opening->covers_to ? &*source.opening->covers_to : nullptr;
  // Cleared because the same Spread is reused for each student.
  spread.by_date.clear();
  spread.paper = RupeeSum{};
  for (const JoinedBatch& joined : source.batches) {
    // Strings compare as text: with admission 2026-06-10 and joining 2026-07-01 the start is
    // 2026-07-01, and a share due 2026-06-15 is moved to that day.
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
  // A negative payment total pays nothing.
  std::int64_t left = std::max<std::int64_t>(paid_total, 0);
  for (Instalment& line : lines) {
    line.paid = std::min(left, line.amount);
    // A fully covered line is Paid whatever its date. Otherwise the date is checked before part
    // payment, so a part-paid line already past its date is Overdue.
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

}  // namespace

std::expected<void, AppError> build_schedule(const FeeStudent& student, ScheduleSource source, Splits& splits,
                                             std::string_view today, ScheduleBuffers& buffers) {
  Spread& spread = buffers.spread;
  spread_fees(student, source, splits, spread);
  // Sorting puts the discount on the latest dates and the payments on the earliest ones.
  std::ranges::sort(spread.by_date, {}, &std::pair<std::string, RupeeSum>::first);
  FeeSchedule& schedule = buffers.schedule;
  schedule.lines.clear();
  schedule.batches.clear();
  schedule.opening = 0;
  schedule.paper = 0;
  for (auto& [due, sum] : spread.by_date) {
    const std::optional<std::int64_t> amount = sum.value();
    // An empty value means the date's sum overflowed.
    if (!amount) return std::unexpected(fees_too_large(student.name));
    if (*amount > 0) schedule.lines.push_back({.due = std::move(due), .amount = *amount});
  }
  // Discount the lines could not absorb comes off the paper sum, which is floored at 0 below.
  spread.paper -= take_discount(schedule.lines, student.discount);
  const std::optional<std::int64_t> paper = spread.paper.value();
  if (!paper) return std::unexpected(fees_too_large(student.name));
  schedule.paper = std::max<std::int64_t>(*paper, 0);
  if (source.opening) {
    schedule.opening = source.opening->amount;
    // The opening balance is inserted after the discount, so the discount never reduces it. Being
    // first, it takes payments before any dated line.
    if (source.opening->amount >= 1)
      schedule.lines.insert(schedule.lines.begin(), {.due = std::move(source.opening->as_of),
                                                     .amount = source.opening->amount,
                                                     .note = std::string(kOpeningNote)});
  }
  spend_payments(schedule.lines, source.paid, today);
  // Without shown batches, fee-only entries are built from the joined batches so that summarise
  // can still add up the yearly fee.
  if (!source.shown.empty()) {
    schedule.batches = std::move(source.shown);
    return {};
  }
  for (const JoinedBatch& joined : source.batches)
    schedule.batches.push_back({.code = {}, .name = {}, .fee = joined.fee, .plan = {}});
  return {};
}

std::expected<FeeRow, AppError> summarise(FeeStudent student, std::int64_t student_id,
                                          const FeeSchedule& schedule, std::string_view day) {
  RupeeSum yearly;
  for (const FeeBatch& batch : schedule.batches)
    yearly += batch.fee;
  // The yearly fee is the batch fees less the discount, floored at 0 below.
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
    // due_now includes overdue amounts. Because the opening line comes first and the rest follow
    // by date, due_since is the earliest unpaid line that is due.
    if (line.due <= day) {
      due_now += owed;
      if (!row.due_since) row.due_since = line.due;
    } else if (!row.next_due) {
      row.next_due = line.due;
      row.next_amount = owed;
    }
  }
  if (!yearly.value() || !total.value() || !paid.value() || !overdue.value() || !due_now.value())
    return std::unexpected(fees_too_large(row.name));
  row.yearly_fee = std::max<std::int64_t>(*yearly.value(), 0);
  row.total = *total.value();
  row.paid = *paid.value();
  row.balance = std::max<std::int64_t>(row.total - row.paid, 0);
  row.overdue = *overdue.value();
  row.due_now = *due_now.value();
  // The checks are made in order, so a paid-in-full row never shows as overdue, and a row with no
  // lines is NoFee.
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

std::expected<FeeSchedule, AppError> fee_schedule(db::Db& db, const FeeStudent& student,
                                                  std::int64_t student_id, std::int64_t year_id, Date today) {
  ScheduleSource source = TRY(read_student_source(db, student_id, year_id));
  const PlanParts parts = TRY(parts_of_batches(db, source.batches));
  Splits splits(parts);
  ScheduleBuffers buffers;
  // build_schedule leaves its result in the buffers, and it is moved out of them here.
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

}  // namespace quorva
