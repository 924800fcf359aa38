/*
 * Reads from the database what a student's fee schedule is built from: the batches the student is
 * still in, with each batch's fee and plan, the opening balance, and the sum of payments not
 * cancelled. read_student_source reads these for one student, with the batches' display texts.
 * read_sources_by_id reads them for a whole year with one query per table, filing each row into a
 * SourcesById slot and marking that student as named. read_year_sources then walks the students in
 * id order, keeps only the named ones by moving their sources out, and adds every plan's parts
 * read at once. Query failures return early through TRY.
 */
#include "fees/fee_sources.hpp"

#include <string_view>

#include "base/result.hpp"
#include "calendar/batches.hpp"

namespace quorva {
namespace {

constexpr std::string_view kStudentMissing = "That student no longer exists.";

// A row of the student's batch query, its columns from `first` on, with its texts.
void add_joined_batch(ScheduleSource& source, const db::Query& q, int first) {
  // batches and shown grow together, one entry per row, so index i is the same batch in both; the
  // offsets follow read_student_source's SELECT: code, class, subject, label, fee, plan name, plan
  // id, joined on.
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

// The offsets follow the column order of the student SELECTs in read_year_sources and fee_student;
// any nonzero active value reads as true.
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
  // The count only sets capacity; push_back still grows the vector if the second query returns
  // more rows.
  ids.reserve(static_cast<std::size_t>(TRY(db.one_int("SELECT count(*) FROM students")).value_or(0)));
  // SourcesById looks ids up by lower_bound, so they must come in ascending order.
  auto q = TRY(db.query("SELECT id FROM students ORDER BY id"));
  while (TRY(q.next()))
    ids.push_back(q.int64(0));
  return ids;
}

}  // namespace

std::expected<ScheduleSource, DbError> read_student_source(db::Db& db, std::int64_t student_id,
                                                           std::int64_t year_id) {
  ScheduleSource source;
  {
    // Only memberships not left count, ordered by code as ScheduleSource::batches expects; the
    // inner join drops a batch whose plan row is missing.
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
    // At most one row is read; with none, opening stays empty.
    if (TRY(q.next())) source.opening = opening_balance(q, 0);
  }
  // coalesce turns "no payments" into 0, so value_or only covers an empty result.
  source.paid = TRY(db.one_int("SELECT coalesce(sum(amount), 0) FROM payments "
                               "WHERE student_id = ?1 AND academic_year_id = ?2 AND cancelled_at IS NULL",
                               student_id, year_id))
                    .value_or(0);
  return source;
}

std::expected<PlanParts, DbError> parts_of_batches(db::Db& db, const std::vector<JoinedBatch>& batches) {
  PlanParts parts;
  // Each plan is loaded once however many batches share it: two batches on plan 7 make a single
  // load_plan_parts call.
  for (const JoinedBatch& joined : batches)
    if (!parts.contains(joined.plan_id))
      parts.emplace(joined.plan_id, TRY(load_plan_parts(db, joined.plan_id)));
  return parts;
}

std::expected<SourcesById, DbError> read_sources_by_id(db::Db& db, std::int64_t year_id) {
  // Every student gets a slot up front; only the rows below mark a slot as named.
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
      // A student id with no student row, or a batch outside the plan map, is skipped.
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
      // collected takes every group, including ids that match no student.
      sources.collected += q.int64(1);
      if (ScheduleSource* source = sources.named(q.int64(0))) source->paid = q.int64(1);
    }
  }
  return sources;
}

std::expected<PlanParts, DbError> read_year_parts(db::Db& db, std::int64_t year_id) {
  PlanParts parts;
  // Sorting by plan and seq keeps each plan's parts in sequence order; a plan with no parts gets
  // no entry.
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
  // The number of all students is an upper bound on those the year names.
  year.students.reserve(sources.size());
  {
    // In id order, so that rows equal in every sort key keep one order from run to run; the fields of
    // a student the year doesn't concern are not read.
    auto q = TRY(db.query(
        "SELECT id, name, class, parent_name, parent_phone, msg_lang, active, admission_date, discount "
        "FROM students ORDER BY id"));
    while (TRY(q.next())) {
      // find, unlike named, skips students no row of the year touched; each id appears once, so
      // moving the source out of its slot is never repeated.
      ScheduleSource* source = sources.find(q.int64(0));
      if (source == nullptr) continue;
      year.students.push_back(
          {.id = q.int64(0), .student = student_fields(q, 1), .source = std::move(*source)});
    }
  }
  year.parts = TRY(read_year_parts(db, year_id));
  return year;
}

std::expected<FeeStudent, AppError> fee_student(db::Db& db, std::int64_t student_id) {
  auto q = TRY(
      db.query("SELECT name, class, parent_name, parent_phone, msg_lang, active, admission_date, discount "
               "FROM students WHERE id = ?1",
               student_id));
  // A missing student is reported as an AppError with the fixed message rather than as a database
  // error.
  if (!TRY(q.next())) return std::unexpected(AppError::failed(std::string(kStudentMissing)));
  return student_fields(q, 0);
}

}  // namespace quorva
