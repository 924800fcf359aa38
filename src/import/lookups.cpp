/*
 * Runs the row checks' database queries, each as one statement on the given connection, binding
 * the name, phone or ids as parameters. The student and teacher searches match only active people,
 * with the phone exact and the name folded by lower(). open_batches_by_code reads every active
 * batch of a year into a map keyed by its code in capitals, with its current member count.
 */
#include "import/lookups.hpp"

#include "base/result.hpp"
#include "base/text.hpp"

namespace quorva::import {

std::expected<std::optional<std::int64_t>, DbError> find_student_for_balance(db::Db& db,
                                                                             std::string_view name,
                                                                             std::string_view phone) {
  // ?1 is the name and ?2 the parent's phone; a stored phone in another format than the one given
  // does not match.
  return db.one_int(
      "SELECT id FROM students WHERE active = 1 AND parent_phone = ?2 AND lower(name) = lower(?1)", name,
      phone);
}

std::expected<std::optional<std::int64_t>, DbError> find_teacher_for_balance(db::Db& db,
                                                                             std::string_view name,
                                                                             std::string_view phone) {
  return db.one_int("SELECT id FROM teachers WHERE active = 1 AND phone = ?2 AND lower(name) = lower(?1)",
                    name, phone);
}

std::expected<std::optional<std::int64_t>, DbError> earlier_opening_balance(db::Db& db,
                                                                            std::int64_t student_id,
                                                                            std::int64_t year_id) {
  // Keyed by student and year, so a balance from another year is not found.
  return db.one_int("SELECT amount FROM opening_balances WHERE student_id = ?1 AND academic_year_id = ?2",
                    student_id, year_id);
}

std::expected<std::optional<std::int64_t>, DbError> earlier_opening_advance(db::Db& db,
                                                                            std::int64_t teacher_id) {
  // Not keyed by year; only an advance whose note is exactly 'Opening balance' counts.
  return db.one_int("SELECT amount FROM salary_advances WHERE teacher_id = ?1 AND note = 'Opening balance'",
                    teacher_id);
}

std::expected<std::optional<std::string>, DbError> teacher_with_phone(db::Db& db, std::string_view phone) {
  return db.one_text("SELECT name FROM teachers WHERE active = 1 AND phone = ?1", phone);
}

std::expected<std::unordered_map<std::string, OpenBatch>, DbError> open_batches_by_code(
    db::Db& db, std::int64_t year_id) {
  // The subquery counts members with no left_on whose student is active, so a student who left or
  // was made inactive frees a place.
  auto q =
      TRY(db.query("SELECT b.code, b.id, b.capacity, "
                   "(SELECT count(*) FROM batch_students bs JOIN students s ON s.id = bs.student_id "
                   " WHERE bs.batch_id = b.id AND bs.left_on IS NULL AND s.active = 1) "
                   "FROM batches b WHERE b.academic_year_id = ?1 AND b.active = 1",
                   year_id));
  std::unordered_map<std::string, OpenBatch> batches;
  // A database error partway through the rows ends the call with that error and no map.
  while (TRY(q.next()))
    batches[upper_ascii(q.text(0))] = OpenBatch{q.int64(1), q.opt_int64(2), q.int64(3)};
  return batches;
}

}  // namespace quorva::import
