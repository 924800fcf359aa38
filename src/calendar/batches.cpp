/*
 * Checks, saves, lists and deletes the batches of an academic year. save_batch first runs
 * clean_input on the typed BatchInput. It then runs the teacher, plan, code and capacity checks
 * against the database, all adding to one FieldErrors so every problem comes back together. Only
 * when none is found does it look for a teacher clash. After that, tx_save_batch writes the batch,
 * its timetable and an audit row in one transaction, and get_batch reads the saved batch back.
 * Reads share the statement built by batch_select, and days are filled separately. delete_batch
 * refuses a batch of an archived year and a batch with any membership or session.
 */
#include "calendar/batches.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/dates.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "calendar/plans.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// The columns every batch read shares, the member count given ({}); each read adds its own WHERE.
constexpr std::string_view kBatchSelect =
    "SELECT b.id, b.code, b.class, b.subject, b.label, b.teacher_id, t.name, b.room, b.capacity, "
    "b.start_date, "
    "b.end_date, b.yearly_fee, b.plan_id, p.name, {}, "
    "(SELECT min(start_time) FROM timetable WHERE batch_id = b.id), "
    "(SELECT min(end_time) FROM timetable WHERE batch_id = b.id) "
    "FROM batches b JOIN teachers t ON t.id = b.teacher_id JOIN instalment_plans p ON p.id = b.plan_id "
    "WHERE {}";

// Counts only members who have not left and whose student is still active, the same rule
// check_code_and_capacity uses for capacity.
constexpr std::string_view kMemberCount =
    "(SELECT count(*) FROM batch_students s JOIN students st ON st.id = s.student_id "
    "WHERE s.batch_id = b.id AND s.left_on IS NULL AND st.active = 1)";

}  // namespace

// The first {} takes the member subquery and the second the caller's text after WHERE, which may
// carry an ORDER BY as list_batches' does.
std::string batch_select(std::string_view where) {
  return fmt::format(kBatchSelect, kMemberCount, where);
}

// The literal 0 sits in column 14, so read_batch_row's students reads 0 until the caller sets it.
std::string batch_select_uncounted(std::string_view where) {
  return fmt::format(kBatchSelect, "0", where);
}

// Column numbers follow kBatchSelect: 14 is the member count, while 15 and 16 are the earliest
// timetable start and end times, which are NULL and so become "" when the batch has no timetable
// rows.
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

namespace {

// The weekdays of every listed batch in one query, instead of one query per batch.
std::expected<void, DbError> fill_year_days(db::Db& db, std::int64_t year_id, std::vector<BatchRow>& rows) {
  // Pointers into rows stay valid only because rows is not resized while the map is in use.
  std::unordered_map<std::int64_t, BatchRow*> by_id;
  by_id.reserve(rows.size());
  for (BatchRow& row : rows)
    by_id.emplace(row.id, &row);
  auto q =
      TRY(db.query("SELECT tt.batch_id, tt.weekday FROM timetable tt JOIN batches b ON b.id = tt.batch_id "
                   "WHERE b.academic_year_id = ?1 AND b.active = 1 ORDER BY tt.batch_id, tt.weekday",
                   year_id));
  // The ORDER BY gives each batch its days in ascending order; rows of batches not in the list are
  // skipped.
  while (TRY(q.next())) {
    auto found = by_id.find(q.int64(0));
    if (found != by_id.end()) found->second->days.push_back(static_cast<int>(q.int64(1)));
  }
  return {};
}

// Upper bound given to amount_in_range for the yearly fee; the lower bound is 1.
constexpr std::int64_t kMostFee = 1'000'000;
constexpr std::int64_t kMostCapacity = 500;

// Indexed by the stored weekday, 0 being Sunday, for the clash message.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// "H:MM" or "HH:MM" on the 24-hour clock, written back zero-padded; nothing otherwise.
std::optional<std::string> read_time(std::string_view text) {
  text = trim_white(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // One or two ASCII digits only, so "9" and "09" pass but "" and "009" do not.
  auto number = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto hours = number(text.substr(0, colon));
  const auto minutes = number(text.substr(colon + 1));
  // Example: "9:5" becomes "09:05", while "24:00", "9:60" and "0930" give nothing. The
  // zero-padding lets later code compare times as text.
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return fmt::format("{:02}:{:02}", *hours, *minutes);
}

// Accepts code points, not bytes, so letters and digits of any script pass along with dash, slash
// and space.
bool code_char(UChar32 c) {
  if (c == '-' || c == '/' || c == ' ') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string clean_code(FieldErrors& errors, std::string_view typed) {
  // Written out rather than through required_text: the label's own full stop would double up.
  const std::string cleaned = squash_spaces(typed);
  if (cleaned.empty()) errors.add_str("code", "Enter the batch no.");
  if (char_count(cleaned) > 20) errors.add_str("code", "Keep the batch no. under 20 characters.");
  const std::string code = upper_case(cleaned);
  // Once the code has an empty or length problem, the character check is skipped, which keeps the
  // field at one message.
  if (errors.has("code")) return code;
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(code.data(), static_cast<std::int32_t>(code.size())));
  // Walks by code point with moveIndex32 so characters outside the basic plane are checked whole.
  // Only the first bad character adds the message.
  for (std::int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
    if (!code_char(unicode.char32At(at))) {
      errors.add_str("code", "Use letters, numbers and dashes only, e.g. B-10-MAT.");
      break;
    }
  }
  return code;
}

std::vector<int> clean_days(FieldErrors& errors, std::vector<std::int64_t> days) {
  std::ranges::sort(days);
  // Sorting first lets unique drop every repeat. Example: {3, 1, 3} becomes {1, 3}.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  const bool outside = std::ranges::any_of(days, [](std::int64_t d) { return d < 0 || d > 6; });
  // An empty list and any value outside 0 to 6 get the same message, and the days come back empty.
  if (days.empty() || outside) {
    errors.add_str("days", "Pick the days this batch meets.");
    return {};
  }
  return {days.begin(), days.end()};
}

// Steps 6 to 10: weekdays, times and dates, each written back in its stored form.
struct Schedule {
  std::vector<int> days;
  std::string start_time;
  std::string end_time;
  std::string start_date;
  std::string end_date;
};

Schedule clean_schedule(FieldErrors& errors, const BatchInput& input) {
  Schedule out;
  out.days = clean_days(errors, input.days);
  const auto start_time = read_time(input.start_time);
  if (!start_time) errors.add_str("startTime", "Enter the start time.");
  const auto end_time = read_time(input.end_time);
  if (!end_time) errors.add_str("endTime", "Enter the end time.");
  // Zero-padded "HH:MM" texts compare correctly as strings, so an end equal to the start is
  // refused too.
  if (start_time && end_time && *end_time <= *start_time)
    errors.add_str("endTime", "The class must end after it starts.");
  const auto start_date = read_date(trim_white(input.start_date));
  if (!start_date) errors.add_str("startDate", "Enter the batch start date.");
  const auto end_date = read_date(trim_white(input.end_date));
  if (!end_date) errors.add_str("endDate", "Enter the batch end date.");
  // A batch must span at least two days, since an equal end date is refused.
  if (start_date && end_date && *end_date <= *start_date)
    errors.add_str("endDate", "The batch must end after it starts.");
  // A field that failed is stored as "", and save_batch returns on those errors before this value
  // is used.
  out.start_time = start_time.value_or("");
  out.end_time = end_time.value_or("");
  out.start_date = start_date ? date_text(*start_date) : "";
  out.end_date = end_date ? date_text(*end_date) : "";
  return out;
}

// Steps 1 to 12: the input on its own, without the database.
CleanBatch clean_input(FieldErrors& errors, const BatchInput& input) {
  std::string code = clean_code(errors, input.code);
  std::string class_name = required_text(errors, "class", input.class_name, "class", 20);
  std::string subject = required_text(errors, "subject", input.subject, "subject", 40);
  auto label = optional_text(errors, "label", input.label, "extra name", 30);
  auto room = optional_text(errors, "room", input.room, "room", 30);
  Schedule schedule = clean_schedule(errors, input);
  amount_in_range(errors, "yearlyFee", input.yearly_fee, "yearly fee", 1, kMostFee);
  // Blank capacity passes; only a given value outside 1 to 500 is refused.
  if (input.capacity && (*input.capacity < 1 || *input.capacity > kMostCapacity))
    errors.add_str("capacity", "Enter the most students this batch can take (1 to 500), or leave it blank.");
  return CleanBatch{.id = input.id,
                    .code = std::move(code),
                    .class_name = std::move(class_name),
                    .subject = std::move(subject),
                    .label = std::move(label),
                    .teacher_id = input.teacher_id,
                    .days = std::move(schedule.days),
                    .start_time = std::move(schedule.start_time),
                    .end_time = std::move(schedule.end_time),
                    .room = std::move(room),
                    .capacity = input.capacity,
                    .start_date = std::move(schedule.start_date),
                    .end_date = std::move(schedule.end_date),
                    .yearly_fee = input.yearly_fee,
                    .plan_id = input.plan_id};
}

// Step 13: the teacher must exist and still work here; gives the name read.
std::expected<std::optional<std::string>, DbError> check_teacher(db::Db& db, FieldErrors& errors,
                                                                 std::int64_t teacher_id) {
  // A missing teacher and an inactive one are both field errors; the name is read either way for
  // the clash message.
  auto q = TRY(db.query("SELECT name, active FROM teachers WHERE id = ?1", teacher_id));
  if (!TRY(q.next())) {
    errors.add_str("teacherId", "Choose the teacher.");
    return std::optional<std::string>{};
  }
  if (q.int64(1) == 0) errors.add_str("teacherId", "This teacher no longer works here.");
  return q.text(0);
}

// Step 14: the plan must be the year's, and due in full by the batch's last day.
std::expected<void, DbError> check_plan(db::Db& db, FieldErrors& errors, const CleanBatch& batch,
                                        std::int64_t year_id) {
  const auto found =
      TRY(db.one_int("SELECT 1 FROM instalment_plans WHERE id = ?1 AND academic_year_id = ?2 AND active = 1",
                     batch.plan_id, year_id));
  if (!found) {
    errors.add_str("planId", "Choose an instalment plan.");
    return {};
  }
  // The due-date check is skipped when the end date is missing or already refused, since comparing
  // against it would mislead.
  if (batch.end_date.empty() || errors.has("endDate")) return {};
  std::vector<std::string> late;
  const std::vector<Part> parts = TRY(load_plan_parts(db, batch.plan_id));
  for (const Part& part : parts)
    if (part.due > batch.end_date) late.push_back(show_date(part.due));
  if (!late.empty())
    errors.add("planId",
               fmt::format("This plan has a due date after the batch ends ({}). Pick another plan or a "
                           "later end date.",
                           fmt::join(late, ", ")));
  return {};
}

// Steps 15 and 16: the code free in the year, the capacity above the current members.
std::expected<void, DbError> check_code_and_capacity(db::Db& db, FieldErrors& errors, const CleanBatch& batch,
                                                     std::int64_t year_id) {
  if (!errors.has("code")) {
    // IS NOT matches every row when batch.id is null, so a new batch is checked against every
    // batch of the year, and an edited one against all but itself.
    const auto other = TRY(
        db.one_int("SELECT id FROM batches WHERE academic_year_id = ?1 AND upper(code) = ?2 AND id IS NOT ?3",
                   year_id, batch.code, batch.id));
    if (other) errors.add_str("code", "Another batch already has this number.");
  }
  // Only an existing batch has members, so a new batch skips the capacity check.
  if (batch.id && batch.capacity) {
    const std::int64_t members =
        TRY(db.one_int("SELECT count(*) FROM batch_students s JOIN students st ON st.id = s.student_id "
                       "WHERE s.batch_id = ?1 AND s.left_on IS NULL AND st.active = 1",
                       *batch.id))
            .value_or(0);
    // Example: capacity 20 with 25 current members gives "25 students are already in this batch."
    if (*batch.capacity < members)
      errors.add("capacity", fmt::format("{} students are already in this batch.", members));
  }
  return {};
}

// Step 18: another active batch of the teacher, of any year, meeting at an overlapping hour.
std::expected<std::optional<Problem>, DbError> find_clash(db::Db& db, const CleanBatch& batch,
                                                          const std::optional<std::string>& teacher) {
  // One query per weekday, so the first clash found stops the search and is the only one reported.
  for (int weekday : batch.days) {
    auto q = TRY(db.query(
        "SELECT b.code, tt.start_time, tt.end_time FROM timetable tt JOIN batches b ON b.id = tt.batch_id "
        "WHERE b.teacher_id = ?1 AND b.active = 1 AND b.id IS NOT ?2 AND tt.weekday = ?3 "
        "AND tt.start_time < ?5 AND ?4 < tt.end_time AND b.start_date <= ?7 AND ?6 <= b.end_date LIMIT 1",
        batch.teacher_id, batch.id, weekday, batch.start_time, batch.end_time, batch.start_date,
        batch.end_date));
    if (TRY(q.next()))
      return Problem{"startTime",
                     fmt::format("{} already takes {} on {} from {} to {}.", teacher.value_or("This teacher"),
                                 q.text(0), kWeekdayNames[static_cast<std::size_t>(weekday)],
                                 show_time(q.text(1)), show_time(q.text(2)))};
  }
  return std::optional<Problem>{};
}

// The audit text for create and update. It holds the code, dates, days, fee, plan, teacher and
// times, but not the class, subject, label, room or capacity.
std::string batch_detail(const CleanBatch& batch) {
  const nlohmann::json detail = {{"code", batch.code},
                                 {"dates", batch.start_date + ".." + batch.end_date},
                                 {"days", batch.days},
                                 {"fee", batch.yearly_fee},
                                 {"planId", batch.plan_id},
                                 {"teacherId", batch.teacher_id},
                                 {"time", batch.start_time + "-" + batch.end_time}};
  return detail.dump();
}

std::expected<std::int64_t, DbError> insert_batch(db::Db& db, std::int64_t year_id, const CleanBatch& b) {
  TRY(db.run(
      "INSERT INTO batches (academic_year_id, code, class, subject, label, teacher_id, room, capacity, "
      "start_date, end_date, yearly_fee, plan_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      year_id, b.code, b.class_name, b.subject, b.label, b.teacher_id, b.room, b.capacity, b.start_date,
      b.end_date, b.yearly_fee, b.plan_id));
  return db.last_insert_rowid();
}

// The fee already paid by existing members stays theirs; only the audit notes the change. A batch of
// another year is answered as a gone one, as a plan is: an archived year is read-only.
std::expected<std::int64_t, DbError> update_batch(db::Db& db, std::int64_t year_id, const CleanBatch& b) {
  // Callers pass only a CleanBatch whose id is set.
  const std::int64_t id = *b.id;
  // The year condition makes a batch of another year read as gone.
  const auto old_fee =
      TRY(db.one_int("SELECT yearly_fee FROM batches WHERE id = ?1 AND academic_year_id = ?2", id, year_id));
  if (!old_fee) return std::unexpected(AppError::failed("That batch no longer exists."));
  TRY(db.run(
      "UPDATE batches SET code=?1, class=?2, subject=?3, label=?4, teacher_id=?5, room=?6, capacity=?7, "
      "start_date=?8, end_date=?9, yearly_fee=?10, plan_id=?11 WHERE id=?12",
      b.code, b.class_name, b.subject, b.label, b.teacher_id, b.room, b.capacity, b.start_date, b.end_date,
      b.yearly_fee, b.plan_id, id));
  // The timetable is cleared here and tx_save_batch writes the new rows afterwards, so a changed
  // list of days replaces the old one.
  TRY(db.run("DELETE FROM timetable WHERE batch_id = ?1", id));
  // The fee change gets its own audit row besides the "batch.update" row written by tx_save_batch.
  if (*old_fee != b.yearly_fee) {
    const nlohmann::json detail = {{"code", b.code}, {"from", *old_fee}, {"to", b.yearly_fee}};
    TRY(audit(db, "system", std::nullopt, std::nullopt, "batch.fee_change", detail.dump()));
  }
  return id;
}

}  // namespace

std::string batch_name(std::string_view class_name, std::string_view subject,
                       const std::optional<std::string>& label) {
  std::string name;
  if (!class_name.empty() && class_name.front() >= '0' && class_name.front() <= '9') name = "Class ";
  name.append(class_name);
  name.append(" \u00b7 ").append(subject);
  if (label) name.append(" \u00b7 ").append(*label);
  return name;
}

std::string batch_status(std::string_view start_date, std::string_view end_date, Date today) {
  const std::string day = date_text(today);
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
  static const std::string sql = batch_select("b.id = ?1");
  std::optional<BatchRow> row;
  {
    auto q = TRY(db.query(sql, batch_id));
    if (TRY(q.next())) row = read_batch_row(q, today);
  }
  if (!row) return std::unexpected(AppError::failed("That batch no longer exists."));
  return batch_days(db, std::move(*row));
}

std::expected<std::vector<BatchRow>, AppError> list_batches(db::Db& db, std::int64_t year_id, Date today) {
  static const std::string sql =
      batch_select("b.academic_year_id = ?1 AND b.active = 1 ORDER BY b.class, b.code");
  std::vector<BatchRow> rows;
  {
    auto q = TRY(db.query(sql, year_id));
    while (TRY(q.next()))
      rows.push_back(read_batch_row(q, today));
  }
  TRY(fill_year_days(db, year_id, rows));
  return rows;
}

std::expected<std::int64_t, DbError> tx_save_batch(db::Db& db, std::int64_t year_id,
                                                   const CleanBatch& batch) {
  // If any step fails, the whole transaction fails with it, so a batch is never left without its
  // timetable or audit rows.
  return in_transaction(db, [&](db::Db& tx) -> std::expected<std::int64_t, DbError> {
    const std::int64_t id =
        batch.id ? TRY(update_batch(tx, year_id, batch)) : TRY(insert_batch(tx, year_id, batch));
    // Every weekday gets the same start and end time.
    for (int weekday : batch.days)
      TRY(tx.run("INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (?1, ?2, ?3, ?4)",
                 id, weekday, batch.start_time, batch.end_time));
    TRY(audit(tx, "system", std::nullopt, std::nullopt, batch.id ? "batch.update" : "batch.create",
              batch_detail(batch)));
    return id;
  });
}

std::expected<BatchRow, AppError> save_batch(db::Db& db, std::int64_t year_id, const BatchInput& input,
                                             Date today) {
  FieldErrors errors;
  const CleanBatch batch = clean_input(errors, input);
  const auto teacher = TRY(check_teacher(db, errors, batch.teacher_id));
  TRY(check_plan(db, errors, batch, year_id));
  TRY(check_code_and_capacity(db, errors, batch, year_id));
  // Every field problem so far is returned together. The clash check waits until the days, times
  // and dates are known to be valid.
  if (!errors.empty()) return std::unexpected(errors.to_error());
  // A clash is reported on its own, as one problem on startTime.
  if (auto clash = TRY(find_clash(db, batch, teacher))) return std::unexpected(AppError::invalid({*clash}));
  const std::int64_t id = TRY(tx_save_batch(db, year_id, batch));
  // Reads the batch back so its names, member count and status come out as the screens show them.
  return get_batch(db, id, today);
}

std::expected<void, DbError> tx_delete_batch(db::Db& db, std::int64_t batch_id) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // The code is read before the row is deleted so the audit row can record it.
    const auto code = TRY(tx.one_text("SELECT code FROM batches WHERE id = ?1", batch_id));
    TRY(tx.run("DELETE FROM batches WHERE id = ?1", batch_id));
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "batch.delete", code));
    return {};
  });
}

std::expected<void, AppError> delete_batch(db::Db& db, std::int64_t batch_id) {
  // A batch of an archived year is refused with the same message as a missing one.
  if (TRY(in_archived_year(db, "batches", batch_id)))
    return std::unexpected(AppError::failed("That batch no longer exists."));
  // Every membership counts, also of students who left, and every saved class.
  const auto in_use =
      TRY(db.one_int("SELECT (SELECT count(*) FROM batch_students WHERE batch_id = ?1) + "
                     "(SELECT count(*) FROM sessions WHERE batch_id = ?1)",
                     batch_id));
  // Any row in batch_students or sessions blocks deletion, even for students who have since left.
  if (in_use.value_or(0) > 0)
    return std::unexpected(
        AppError::failed("This batch has students or classes on record, so it can't be deleted."));
  return tx_delete_batch(db, batch_id);
}

}  // namespace quorva
