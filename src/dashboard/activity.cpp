#include "dashboard/activity.hpp"

#include "base/result.hpp"

namespace quorva {
namespace {

// Newest first along the primary key; each join is a look-up by primary key, made only for the
// rows whose kind of actor or entity it serves.
constexpr std::string_view kNewestRowsSql =
    "SELECT a.at, a.actor_kind, coalesce(st.name, t.name), a.action, a.detail, s.name "
    "FROM audit_log a "
    "LEFT JOIN staff st ON a.actor_kind = 'staff' AND st.id = a.actor_id "
    "LEFT JOIN teachers t ON a.actor_kind = 'teacher' AND t.id = a.actor_id "
    "LEFT JOIN students s ON a.entity = 'student' AND s.id = a.entity_id "
    "WHERE a.action NOT IN ('sign_in', 'sign_out') "
    "ORDER BY a.id DESC LIMIT ?1";

constexpr std::string_view kStudentNameSql = "SELECT name FROM students WHERE id = ?1";

std::expected<std::vector<ActivityRow>, DbError> newest_rows(db::Db& db) {
  auto q = TRY(db.query(kNewestRowsSql, kActivityRows));
  std::vector<ActivityRow> rows;
  rows.reserve(kActivityRows);
  while (TRY(q.next()))
    rows.push_back({q.text(0), q.text(1), q.opt_text(2), q.text(3), q.opt_text(4), q.opt_text(5)});
  return rows;
}

// The writers of a student's leaving and coming back store the student's id as the whole detail and
// leave the entity empty, so those rows find their student by that id.
std::expected<void, DbError> name_students_by_id(db::Db& db, std::vector<ActivityRow>& rows) {
  for (ActivityRow& row : rows) {
    if (!names_student_by_detail(row)) continue;
    if (const auto id = detail_as_integer(row.detail))
      row.student_name = TRY(db.one_text(kStudentNameSql, *id));
  }
  return {};
}

}  // namespace

std::expected<std::vector<ActivityItem>, DbError> recent_activity(db::Db& db, bool owner) {
  std::vector<ActivityRow> rows = TRY(newest_rows(db));
  TRY(name_students_by_id(db, rows));
  std::vector<ActivityItem> lines;
  for (const ActivityRow& row : rows) {
    if (auto line = activity_line(row, owner)) lines.push_back(std::move(*line));
    if (lines.size() == kActivityLines) break;
  }
  return lines;
}

}  // namespace quorva
