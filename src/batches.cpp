/*
 * Reads batches for display. One shared SELECT gives each batch's fields, its teacher and plan
 * names, its count of current active members, and its earliest timetable start and end times.
 * read_batch_row turns a result row into a BatchRow with its name and status as of the given day.
 * get_batch reads one batch by id and then its weekdays through batch_days. list_batches reads a
 * year's active batches and fills all their weekdays with one timetable query. read_batch_row
 * always leaves days empty, so every reader fills them afterwards.
 */
#include "batches.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "result.hpp"

namespace quorva {
namespace {

// The columns every batch read shares; get_batch and list_batches add their own WHERE.
constexpr std::string_view kBatchSelect =
    "SELECT b.id, b.code, b.class, b.subject, b.label, b.teacher_id, t.name, b.room, b.capacity, "
    "b.start_date, "
    "b.end_date, b.yearly_fee, b.plan_id, p.name, "
    "(SELECT count(*) FROM batch_students s JOIN students st ON st.id = s.student_id "
    "WHERE s.batch_id = b.id AND s.left_on IS NULL AND st.active = 1), "
    "(SELECT min(start_time) FROM timetable WHERE batch_id = b.id), "
    "(SELECT min(end_time) FROM timetable WHERE batch_id = b.id) "
    "FROM batches b JOIN teachers t ON t.id = b.teacher_id JOIN instalment_plans p ON p.id = b.plan_id ";

// Column numbers follow kBatchSelect: 14 is the member count, while 15 and 16 are the earliest
// start and end times, which are NULL and so become "" when the batch has no timetable rows.
BatchRow read_batch_row(const db::Query& q, Date today) {
  BatchRow row{.id = q.int64(0),
               .code = q.text(1),
               .class_name = q.text(2),
               .subject = q.text(3),
               .label = q.opt_text(4),
               .name = {},
               .teacher_id = q.int64(5),
               .teacher_name = q.text(6),
               .days = {},
               .start_time = q.opt_text(15).value_or(""),
               .end_time = q.opt_text(16).value_or(""),
               .room = q.opt_text(7),
               .capacity = q.opt_int64(8),
               .start_date = q.text(9),
               .end_date = q.text(10),
               .yearly_fee = q.int64(11),
               .plan_id = q.int64(12),
               .plan_name = q.text(13),
               .students = q.int64(14),
               .status = {}};
  row.name = batch_name(row.class_name, row.subject, row.label);
  row.status = batch_status(row.start_date, row.end_date, today);
  return row;
}

// The weekdays of every listed batch in one query, instead of one query per batch.
std::expected<void, DbError> fill_year_days(db::Db& db, std::int64_t year_id, std::vector<BatchRow>& rows) {
  // Pointers into rows stay valid because rows is not resized while the map is used.
  std::unordered_map<std::int64_t, BatchRow*> by_id;
  by_id.reserve(rows.size());
  for (BatchRow& row : rows)
    by_id.emplace(row.id, &row);
  auto q =
      TRY(db.query("SELECT tt.batch_id, tt.weekday FROM timetable tt JOIN batches b ON b.id = tt.batch_id "
                   "WHERE b.academic_year_id = ?1 AND b.active = 1 ORDER BY tt.batch_id, tt.weekday",
                   year_id));
  // The ORDER BY puts each batch's days in ascending order; timetable rows of batches missing from
  // rows are skipped.
  while (TRY(q.next())) {
    auto found = by_id.find(q.int64(0));
    if (found != by_id.end()) found->second->days.push_back(static_cast<int>(q.int64(1)));
  }
  return {};
}

}  // namespace

std::string batch_name(std::string_view class_name, std::string_view subject,
                       const std::optional<std::string>& label) {
  std::string name;
  // Example: class "10" gives "Class 10 · Maths", while "KG" gives "KG · Maths".
  if (!class_name.empty() && class_name.front() >= '0' && class_name.front() <= '9') name = "Class ";
  name.append(class_name);
  name.append(" \u00b7 ").append(subject);
  if (label) name.append(" \u00b7 ").append(*label);
  return name;
}

std::string batch_status(std::string_view start_date, std::string_view end_date, Date today) {
  const std::string day = date_text(today);
  // Plain text comparison, so a day equal to start_date or end_date counts as running.
  if (day < start_date) return "upcoming";
  if (day > end_date) return "ended";
  return "running";
}

std::expected<BatchRow, AppError> batch_days(db::Db& db, BatchRow row) {
  auto q = TRY(db.query("SELECT weekday FROM timetable WHERE batch_id = ?1 ORDER BY weekday", row.id));
  row.days.clear();
  while (TRY(q.next()))
    row.days.push_back(static_cast<int>(q.int64(0)));
  return row;
}

std::expected<BatchRow, AppError> get_batch(db::Db& db, std::int64_t batch_id, Date today) {
  // Built once, on the first call.
  static const std::string sql = fmt::format("{}WHERE b.id = ?1", kBatchSelect);
  std::optional<BatchRow> row;
  {
    auto q = TRY(db.query(sql, batch_id));
    // The block ends this query before batch_days runs its own.
    if (TRY(q.next())) row = read_batch_row(q, today);
  }
  if (!row) return std::unexpected(AppError::failed("That batch no longer exists."));
  return batch_days(db, std::move(*row));
}

std::expected<std::vector<BatchRow>, AppError> list_batches(db::Db& db, std::int64_t year_id, Date today) {
  static const std::string sql =
      fmt::format("{}WHERE b.academic_year_id = ?1 AND b.active = 1 ORDER BY b.class, b.code", kBatchSelect);
  std::vector<BatchRow> rows;
  {
    auto q = TRY(db.query(sql, year_id));
    while (TRY(q.next()))
      rows.push_back(read_batch_row(q, today));
  }
  // One query for every batch's days, instead of one batch_days call per row.
  TRY(fill_year_days(db, year_id, rows));
  return rows;
}

}  // namespace quorva
