/*
 * Writes, in one transaction on the locked database, the rows the import's look-ups meet: room
 * limits on batches, zero opening balances for students and salary advances for teachers. The
 * three writers run in that order, and the first error stops the rest and goes to must. Each
 * writer works on the last year and looks up written ids by the shape's positions, so the
 * WrittenCentre must line up with the CentreShape.
 */
#include "import_lookups.hpp"

#include <unordered_set>

#include "app/app_state.hpp"
#include "base/result.hpp"
#include "must.hpp"
#include "store/transaction.hpp"

namespace quorva::bench {
namespace {

constexpr int kLimitedBatches = 20;
constexpr int kBalancedStudents = 500;
constexpr int kAdvancedTeachers = 10;
// Room for far more than the import benchmark's students file puts in one batch: the limit is
// counted against, never reached.
constexpr int kRoomLeft = 400;

// Caps the first 20 batches with no limit in the shape. Each cap is the batch's students who have
// not left plus kRoomLeft, so a batch with 37 such students gets 437. It pairs shape.batches[b]
// with year.batch_ids[b], so both must be in the same order.
std::expected<void, DbError> limit_batches(db::Db& tx, const CentreShape& shape, const WrittenYear& year) {
  int limited = 0;
  for (std::size_t b = 0; b < shape.batches.size() && limited < kLimitedBatches; ++b) {
    if (shape.batches[b].capacity) continue;
    TRY(
        tx.run("UPDATE batches SET capacity = ?2 + (SELECT count(*) FROM batch_students "
               "WHERE batch_id = ?1 AND left_on IS NULL) WHERE id = ?1",
               year.batch_ids[b], kRoomLeft));
    ++limited;
  }
  return {};
}

// Balances of nothing owed and no cut-off, so that the fees worked out from the shape still hold;
// students with a balance carried from last year keep it.
std::expected<void, DbError> add_balances(db::Db& tx, const CentreShape& shape,
                                          const WrittenCentre& written) {
  const WrittenYear& year = written.years.back();
  std::unordered_set<int> carried;
  for (const OpeningShape& opening : year.fees.openings)
    carried.insert(opening.student);
  int added = 0;
  // Takes every third student (0, 3, 6, ...) and skips those with a carried opening. Reaching 500
  // therefore needs kStudents of at least 1,500 even if none are skipped; falling short fails the
  // whole transaction.
  for (int s = 0; s < kStudents && added < kBalancedStudents; s += 3) {
    if (carried.contains(s)) continue;
    TRY(
        tx.run("INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, covers_to, note) "
               "VALUES (?1, ?2, 0, ?3, NULL, 'Opening balance')",
               written.student_ids[static_cast<std::size_t>(s)], year.id, shape.years.back().first_day));
    ++added;
  }
  if (added < kBalancedStudents) return std::unexpected(DbError::sql("too few students without a balance"));
  return {};
}

std::expected<void, DbError> add_advances(db::Db& tx, const CentreShape& shape,
                                          const WrittenCentre& written) {
  // Each of the first 10 teachers gets an advance of 5000, dated the last year's first day.
  for (int t = 0; t < kAdvancedTeachers; ++t)
    TRY(
        tx.run("INSERT INTO salary_advances (teacher_id, amount, given_on, note) "
               "VALUES (?1, 5000, ?2, 'Opening balance')",
               written.teacher_ids[static_cast<std::size_t>(t)], shape.years.back().first_day));
  return {};
}

}  // namespace

void write_import_lookups(AppState& state, const CentreShape& shape, const WrittenCentre& written) {
  auto db = state.db.lock();
  must(in_transaction(**db,
                      [&](db::Db& tx) -> std::expected<void, DbError> {
                        TRY(limit_batches(tx, shape, written.years.back()));
                        TRY(add_balances(tx, shape, written));
                        return add_advances(tx, shape, written);
                      }),
       "the import's look-ups");
}

}  // namespace quorva::bench
