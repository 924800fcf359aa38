#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "calendar/years.hpp"
#include "store/db.hpp"

// The batches of a year as every screen shows them.
namespace quorva {

// A batch as shown: its row, its teacher and plan names, its timetable, current members and status.
struct BatchRow {
  std::int64_t id = 0;
  std::string code;
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  std::string name;
  std::int64_t teacher_id = 0;
  std::string teacher_name;
  std::vector<int> days;   // weekdays, 0 = Sunday, ascending
  std::string start_time;  // "" when the batch has no timetable rows
  std::string end_time;
  std::optional<std::string> room;
  std::optional<std::int64_t> capacity;
  std::string start_date;
  std::string end_date;
  std::int64_t yearly_fee = 0;
  std::int64_t plan_id = 0;
  std::string plan_name;
  std::int64_t students = 0;
  std::string status;  // "upcoming", "running" or "ended"
  bool operator==(const BatchRow&) const = default;
};

// "Class 10 · Maths · Weekend": "Class " before a class starting with a digit, the label when there is one.
std::string batch_name(std::string_view class_name, std::string_view subject,
                       const std::optional<std::string>& label);
// "upcoming" before the first day, "ended" after the last, else "running".
std::string batch_status(std::string_view start_date, std::string_view end_date, Date today);

// The statement that reads batches as get_batch gives them (days left out), with the text after WHERE.
std::string batch_select(std::string_view where);
// batch_select with the member count 0, for a reader that counts the members of many batches in one
// grouped statement rather than one subquery per batch.
std::string batch_select_uncounted(std::string_view where);
// A row of a batch_select statement as of today, its days left empty.
BatchRow read_batch_row(const db::Query& q, Date today);

// One batch by id, whatever its year; "That batch no longer exists." when there is none.
[[nodiscard]] std::expected<BatchRow, AppError> get_batch(db::Db& db, std::int64_t batch_id, Date today);
// The year's active batches, by class then code.
[[nodiscard]] std::expected<std::vector<BatchRow>, AppError> list_batches(db::Db& db, std::int64_t year_id,
                                                                          Date today);
// The row with its days read again from the timetable.
[[nodiscard]] std::expected<BatchRow, AppError> batch_days(db::Db& db, BatchRow row);

// The argument of batch_save, as typed.
struct BatchInput {
  std::optional<std::int64_t> id;  // nothing for a new batch
  std::string code;
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  std::int64_t teacher_id = 0;
  std::vector<std::int64_t> days;  // weekdays in any order, repeats allowed
  std::string start_time;
  std::string end_time;
  std::optional<std::string> room;
  std::optional<std::int64_t> capacity;
  std::string start_date;
  std::string end_date;
  std::int64_t yearly_fee = 0;
  std::int64_t plan_id = 0;
};

// A checked input: texts cleaned, the code upper-cased, days sorted without repeats, times "HH:MM".
struct CleanBatch {
  std::optional<std::int64_t> id;
  std::string code;
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  std::int64_t teacher_id = 0;
  std::vector<int> days;
  std::string start_time;
  std::string end_time;
  std::optional<std::string> room;
  std::optional<std::int64_t> capacity;
  std::string start_date;
  std::string end_date;
  std::int64_t yearly_fee = 0;
  std::int64_t plan_id = 0;
};

// Checks the input and the teacher's timetable, writes the batch in the year and gives it as shown today.
[[nodiscard]] std::expected<BatchRow, AppError> save_batch(db::Db& db, std::int64_t year_id,
                                                           const BatchInput& input, Date today);
// Writes the batch (a changed one only when it is of the year), its timetable and its audit rows in one
// transaction; gives the batch's id.
[[nodiscard]] std::expected<std::int64_t, DbError> tx_save_batch(db::Db& db, std::int64_t year_id,
                                                                 const CleanBatch& batch);
// Removes a batch of a year not archived that no membership or class session refers to.
[[nodiscard]] std::expected<void, AppError> delete_batch(db::Db& db, std::int64_t batch_id);
// Removes the batch with its timetable and writes "batch.delete".
[[nodiscard]] std::expected<void, DbError> tx_delete_batch(db::Db& db, std::int64_t batch_id);

}  // namespace quorva
