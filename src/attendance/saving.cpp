/*
 * Saves one class's attendance, from the office or from a phone. save_attendance reloads the
 * register and checks it in order: the date, the register's own problem, an empty register, the
 * absent ids, the teacher and a timetable clash. The first failure is returned. It then fills a
 * SaveWrite, and save_attendance_tx writes the session, one mark per student and the audit rows in
 * one transaction. It returns the register read back inside that transaction.
 */
#include "attendance/saving.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// Another active batch the teacher regularly takes that weekday within its dates, on no holiday and not
// saved as taken by someone else; or another batch's class of the date saved as taken by the teacher.
constexpr std::string_view kClashSql =
    "SELECT b.code, tt.start_time, tt.end_time FROM batches b "
    "JOIN timetable tt ON tt.batch_id = b.id AND tt.weekday = ?3 "
    "WHERE b.teacher_id = ?1 AND b.id <> ?2 AND b.active = 1 AND b.start_date <= ?4 AND b.end_date >= ?4 "
    "AND tt.start_time < ?6 AND ?5 < tt.end_time "
    "AND NOT EXISTS (SELECT 1 FROM holidays WHERE date = ?4) "
    "AND NOT EXISTS (SELECT 1 FROM sessions se "
    "WHERE se.batch_id = b.id AND se.date = ?4 AND se.teacher_id <> ?1) "
    "UNION ALL "
    "SELECT b.code, se.start_time, se.end_time FROM sessions se JOIN batches b ON b.id = se.batch_id "
    "WHERE se.teacher_id = ?1 AND se.batch_id <> ?2 AND se.date = ?4 "
    "AND se.start_time < ?6 AND ?5 < se.end_time "
    "LIMIT 1";

// Ties the message to the teacherId field so that it is shown against the teacher choice.
AppError teacher_problem(std::string message) {
  return AppError::invalid({Problem{"teacherId", std::move(message)}});
}

// Every absent id must be on the register; a repeated id counts once. Gives the ids, ascending.
std::expected<std::vector<std::int64_t>, AppError> absent_on_register(
    const Sheet& sheet, const std::vector<std::int64_t>& absent) {
  std::unordered_set<std::int64_t> on_register;
  on_register.reserve(sheet.students.size());
  for (const SheetStudent& student : sheet.students)
    on_register.insert(student.id);
  // Every id is checked before duplicates are removed, and the first unknown id is the one
  // reported. This fails as a plain failure, not as a field problem.
  for (const std::int64_t id : absent)
    if (!on_register.contains(id))
      return std::unexpected(AppError::failed(
          fmt::format("Student {} isn't in this class. Reload the list and try again.", id)));
  std::vector<std::int64_t> ids = absent;
  std::ranges::sort(ids);
  // Sorting and then removing duplicates turns [5, 3, 5] into [3, 5]. is_absent depends on this
  // ascending order for its binary search.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The teacher must exist and work here, unless they are the one the saved class already names.
std::expected<std::string, AppError> taking_teacher(db::Db& db, const Sheet& sheet, std::int64_t teacher_id) {
  auto q = TRY(db.query("SELECT name, active FROM teachers WHERE id = ?1", teacher_id));
  // If no row comes back, the teacher id doesn't exist. The short-circuit below means q.int64(1)
  // is read only when a row was found.
  const bool found = TRY(q.next());
  const bool saved_one = sheet.session && sheet.session->teacher_id == teacher_id;
  // An inactive teacher is allowed only when the saved class already names them, so re-saving an
  // old class keeps its teacher.
  if (!found || (q.int64(1) == 0 && !saved_one))
    return std::unexpected(teacher_problem("Choose who took the class."));
  return q.text(0);
}

bool is_absent(const SaveWrite& write, std::int64_t id) {
  // This only works because SaveWrite::absent is sorted, as absent_on_register makes it.
  return std::ranges::binary_search(write.absent, id);
}

std::string save_detail(const Sheet& sheet, const SaveWrite& write) {
  nlohmann::json absent = nlohmann::json::array();
  // Absent names are listed in register order, that is, by name.
  for (const SheetStudent& student : sheet.students)
    if (is_absent(write, student.id)) absent.push_back(student.name);
  // This subtraction holds only because every absent id is on the register and each counts once.
  const auto present = static_cast<std::int64_t>(sheet.students.size() - absent.size());
  const nlohmann::json detail = {
      {"absent", std::move(absent)}, {"batch", sheet.batch.code},         {"date", sheet.date},
      {"present", present},          {"substitute", write.is_substitute}, {"teacher", write.teacher_name}};
  return detail_text(detail);
}

std::string approval_detail(const Sheet& sheet, std::string_view owner) {
  const nlohmann::json detail = {{"approvedBy", owner}, {"batch", sheet.batch.code}, {"date", sheet.date}};
  return detail_text(detail);
}

// The class session's id: the saved one rewritten in place, or a new row.
std::expected<std::int64_t, DbError> write_session(db::Db& db, const Sheet& sheet, const SaveWrite& write) {
  // A re-save rewrites the existing row and clears saved_by_staff. Its device_id comes from this
  // write, so an office save stores none.
  if (sheet.session) {
    TRY(
        db.run("UPDATE sessions SET teacher_id = ?1, is_substitute = ?2, start_time = ?3, end_time = ?4, "
               "saved_at = ?5, device_id = ?7, saved_by_staff = NULL WHERE id = ?6",
               write.teacher_id, write.is_substitute, sheet.start_time, sheet.end_time, write.saved_at,
               sheet.session->id, write.device_id));
    // The old marks are deleted so that the loop in save_attendance_tx can insert a fresh mark for
    // every student on the register without duplicating rows.
    TRY(db.run("DELETE FROM student_attendance WHERE session_id = ?1", sheet.session->id));
    return sheet.session->id;
  }
  TRY(db.run(
      "INSERT INTO sessions (batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at, "
      "device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      sheet.batch.id, write.teacher_id, write.is_substitute, sheet.date, sheet.start_time, sheet.end_time,
      write.saved_at, write.device_id));
  // The id of the session row just inserted on this connection.
  return db.last_insert_rowid();
}

}  // namespace

std::expected<std::optional<Clash>, DbError> timetable_clash_query(db::Db& db, std::int64_t teacher_id,
                                                                   std::int64_t batch_id, int weekday,
                                                                   std::string_view date,
                                                                   std::string_view start_time,
                                                                   std::string_view end_time) {
  // The arguments bind ?1 to ?6 in order. ?5 and ?6 are this class's start and end, so an overlap
  // means the other class starts before this one ends and ends after this one starts.
  auto q = TRY(db.query(kClashSql, teacher_id, batch_id, weekday, date, start_time, end_time));
  // No row means no clash. LIMIT 1 in the SQL means at most one clash is ever reported.
  if (!TRY(q.next())) return std::optional<Clash>{};
  return Clash{.code = q.text(0), .start_time = q.text(1), .end_time = q.text(2)};
}

std::expected<Sheet, DbError> save_attendance_tx(db::Db& db, const Sheet& sheet, Date date,
                                                 const SaveWrite& write, Date today) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<Sheet, DbError> {
    // The first error ends the lambda, and with it the transaction, so no partial save is left.
    const std::int64_t session_id = TRY(write_session(tx, sheet, write));
    for (const SheetStudent& student : sheet.students)
      TRY(tx.run("INSERT INTO student_attendance (session_id, student_id, present) VALUES (?1, ?2, ?3)",
                 session_id, student.id, !is_absent(write, student.id)));
    TRY(audit(tx, write.actor_kind, write.actor_id, write.device_id,
              sheet.session ? "attendance.update" : "attendance.save", save_detail(sheet, write)));
    // The approval belongs to this change: written with it, or neither is.
    if (write.approved_by)
      TRY(audit(tx, "system", std::nullopt, std::nullopt, "attendance.edit_approved",
                approval_detail(sheet, *write.approved_by)));
    // Reading through tx means the returned register shows this save before it is committed.
    return TRY(load_sheet(tx, sheet.batch.id, date, today));
  });
}

std::expected<Sheet, AppError> save_attendance(db::Db& db, const SaveInput& input, Date today,
                                               const std::optional<PhoneMark>& phone,
                                               const std::optional<std::string>& approved_by) {
  const auto date = read_date(trim_white(input.date));
  if (!date) return std::unexpected(AppError::invalid({Problem{"date", "Enter the date."}}));
  const Sheet sheet = TRY(load_sheet(db, input.batch_id, *date, today));
  // The problem comes from check_register: a future date, a date outside the batch's run, a
  // holiday, or a weekday with no class.
  if (sheet.problem) return std::unexpected(AppError::failed(*sheet.problem));
  if (sheet.students.empty())
    return std::unexpected(AppError::failed(
        fmt::format("No students were in {} on {}.", sheet.batch.code, show_date(sheet.date))));
  SaveWrite write;
  // Absent ids are checked before the teacher, and the teacher before the clash, so the error
  // shown is the first one in that order.
  write.absent = TRY(absent_on_register(sheet, input.absent));
  write.teacher_name = TRY(taking_teacher(db, sheet, input.teacher_id));
  // The clash check uses the sheet's times: the timetable row for that weekday, or the batch's
  // default times when there is none.
  const auto clash = TRY(timetable_clash_query(db, input.teacher_id, sheet.batch.id, weekday_of(*date),
                                               sheet.date, sheet.start_time, sheet.end_time));
  if (clash)
    return std::unexpected(
        teacher_problem(fmt::format("{} takes {} from {} to {} that day.", write.teacher_name, clash->code,
                                    show_time(clash->start_time), show_time(clash->end_time))));
  write.teacher_id = input.teacher_id;
  // For example, a batch whose own teacher is 4, saved with teacher 7, is marked as taken by a
  // substitute.
  write.is_substitute = input.teacher_id != sheet.batch.teacher_id;
  // A phone save keeps the phone's marking time, device and teacher as its actor. An office save
  // is stamped now, with a "system" actor and no device.
  if (phone) {
    write.saved_at = phone->marked_at;
    write.device_id = phone->device_id;
    write.actor_kind = "teacher";
    write.actor_id = input.teacher_id;
  } else {
    write.saved_at = now_stamp();
    write.actor_kind = "system";
  }
  write.approved_by = approved_by;
  auto saved = save_attendance_tx(db, sheet, *date, write, today);
  // Database failures inside the transaction are turned into an AppError for the caller.
  if (!saved) return std::unexpected(AppError::from(saved.error()));
  return std::move(*saved);
}

}  // namespace quorva
