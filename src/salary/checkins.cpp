/*
 * Records office check-ins and check-outs by PIN and reads them back for the check-in tab. A punch
 * checks a teacher's pay type, then the PIN, then looks for today's open check-in. It either
 * closes that check-in or opens a new one, in one transaction that also writes an audit row.
 * Moments are stored as local "YYYY-MM-DDTHH:MM:SS" text, so day and month bounds are text ranges
 * on check_in. checkin_people gives each eligible person's newest check-in of today, and
 * checkin_month totals a month per person.
 */
#include "salary/checkins.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/auth.hpp"
#include "base/dates.hpp"
#include "base/months.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "people/person_fields.hpp"
#include "salary/salary.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// A punch this soon after the check-in is taken for a second press, not a check-out.
constexpr std::time_t kShortestStay = 60;

// Local wall-clock time, not UTC. Callers rely on characters 0–9 being the date and 11–15 being
// HH:MM.
std::string local_stamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(buffer, n);
}

// A teacher paid by the class or the hour is counted from attendance; nothing when they may check in.
std::expected<std::optional<std::string>, AppError> pay_type_refusal(db::Db& db, std::int64_t teacher_id) {
  // Column 0 is the name and column 1 is the pay type.
  auto q = TRY(db.query("SELECT name, pay_type FROM teachers WHERE id = ?1", teacher_id));
  // An unknown teacher id gives no refusal here, so the punch goes on to the PIN check. Every pay
  // type except "monthly" is refused. "per_hour" reads "by the hour", and any other type reads
  // "per class".
  if (!TRY(q.next()) || q.text(1) == "monthly") return std::optional<std::string>{};
  const std::string how = q.text(1) == "per_hour" ? "by the hour" : "per class";
  return fmt::format("{} is paid {}, so their classes are counted from attendance. No check-in needed.",
                     q.text(0), how);
}

// The person's newest check-in of a day (open ones only, for a punch), sought by the check_in index.
std::string newest_today_sql(Kind kind, std::string_view columns, bool open_only) {
  // ?1 is the person id, and ?2 and ?3 bound the day's check_in text. Descending order with LIMIT
  // 1 keeps only the latest row.
  return fmt::format(
      "SELECT {} FROM checkins WHERE {} = ?1 AND check_in >= ?2 AND check_in < ?3{} ORDER BY check_in DESC "
      "LIMIT 1",
      columns, person_column(kind), open_only ? " AND check_out IS NULL" : "");
}

std::expected<std::optional<OpenCheckin>, AppError> open_today(db::Db& db, Kind kind, std::int64_t id,
                                                               std::string_view day) {
  // Built once per kind on first use, because the person column is spliced into the text rather
  // than bound.
  static const std::string teacher = newest_today_sql(Kind::Teacher, "id, check_in", true);
  static const std::string staff = newest_today_sql(Kind::Staff, "id, check_in", true);
  const TextRange range = day_text_range(day);
  // The date part of the punch moment picks the day, so a check-in left open on an earlier day is
  // not found and the next punch opens a new row.
  auto q = TRY(db.query(kind == Kind::Teacher ? teacher : staff, id, range.low, range.high));
  if (!TRY(q.next())) return std::optional<OpenCheckin>{};
  return OpenCheckin{.id = q.int64(0), .check_in = q.text(1)};
}

// Columns are a kind tag, id, name, role, photo, a has-PIN flag and a locked flag. Staff role is
// the job title if it is non-empty, else "Owner" for the owner access role, else "Office staff".
// Only monthly-paid teachers are listed, which matches the pay-type refusal in punch.
constexpr std::string_view kPeople =
    "SELECT 'staff', id, name, CASE WHEN job_title IS NOT NULL AND job_title <> '' THEN job_title "
    "WHEN access_role = 'owner' THEN 'Owner' ELSE 'Office staff' END, photo, pin_hash IS NOT NULL, "
    "locked_at IS NOT NULL FROM staff WHERE active = 1 "
    "UNION ALL SELECT 'teacher', id, name, 'Teacher', photo, pin_hash IS NOT NULL, locked_at IS NOT NULL "
    "FROM teachers WHERE active = 1 AND pay_type = 'monthly'";

// Minutes per check-in from whole seconds, a half minute rounding away from zero, then summed: the
// day-fraction arithmetic of julianday is inexact and mostly rounds an exact half minute down.
const std::string kRowMinutes = [] {
  // Seconds between check-out and check-in, read through Unix-epoch strftime so the whole-second
  // difference is exact.
  const std::string s =
      "(CAST(strftime('%s', c.check_out) AS INTEGER) - CAST(strftime('%s', c.check_in) AS INTEGER))";
  // SQLite integer division truncates, so 30 is added before dividing, or subtracted for
  // negatives. For example, 90 s gives 120/60 = 2, 89 s gives 1, and −90 s gives −(120/60) = −2.
  // An open row gives NULL, which sum skips.
  return fmt::format(
      "CASE WHEN c.check_out IS NULL THEN NULL WHEN {0} >= 0 THEN ({0} + 30) / 60 "
      "ELSE -((30 - {0}) / 60) END",
      s);
}();

// ?1 and ?2 bound the month and ?3 is today's date. Days counts distinct check-in dates. The last
// column counts rows still open from a day before today, so today's open check-in is not counted.
// Each kind is grouped by its own person id.
std::string month_selection(std::string_view kind, std::string_view table, std::string_view column) {
  return fmt::format(
      "SELECT '{0}', p.id, p.name, count(DISTINCT substr(c.check_in, 1, 10)), coalesce(sum({3}), 0), "
      "sum(CASE WHEN c.check_out IS NULL AND substr(c.check_in, 1, 10) < ?3 THEN 1 ELSE 0 END) "
      "FROM checkins c JOIN {1} p ON p.id = c.{2} WHERE c.check_in >= ?1 AND c.check_in < ?2 GROUP BY p.id",
      kind, table, column, kRowMinutes);
}

}  // namespace

std::expected<PunchResult, AppError> punch(db::Db& db, Kind kind, std::int64_t id, std::string_view pin,
                                           std::time_t now) {
  // The pay-type refusal comes before the PIN check, so a per-class or per-hour teacher is refused
  // whatever PIN they enter.
  if (kind == Kind::Teacher) {
    if (auto refusal = TRY(pay_type_refusal(db, id))) return std::unexpected(AppError::failed(*refusal));
  }
  // verify_pin answers the person's name, which is used in messages, the audit row and the result.
  const std::string name = TRY(verify_pin(db, kind, id, pin));
  const std::string moment = local_stamp(now);
  const auto open = TRY(open_today(db, kind, id, std::string_view(moment).substr(0, 10)));
  if (open) {
    // If the stored check-in can't be read as a moment, the double-press guard is skipped and the
    // punch checks out.
    const auto since = read_moment(open->check_in);
    // A second press within 60 s of checking in is refused rather than closing a stay that is only
    // seconds long.
    if (since && now - *since < kShortestStay)
      return std::unexpected(AppError::failed(
          fmt::format("{} checked in at {} just now.", name, show_time(open->check_in.substr(11, 5)))));
  }
  const std::string action = open ? "out" : "in";
  // The action decides between update and insert inside punch_tx, and the database error is turned
  // into an AppError.
  auto written = punch_tx(db, open, moment, person_column(kind), id, kind, action, name);
  if (!written) return std::unexpected(AppError::from(written.error()));
  return PunchResult{.name = name, .action = action, .at = moment};
}

std::expected<void, DbError> punch_tx(db::Db& db, const std::optional<OpenCheckin>& open,
                                      std::string_view moment, std::string_view column, std::int64_t id,
                                      Kind kind, std::string_view action, std::string_view name) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Only "out" together with an open check-in updates a row. Any other combination inserts a
    // fresh check-in at `moment`.
    if (action == "out" && open)
      TRY(tx.run("UPDATE checkins SET check_out = ?1 WHERE id = ?2", moment, open->id));
    else
      TRY(tx.run(fmt::format("INSERT INTO checkins ({}, check_in) VALUES (?1, ?2)", column), id, moment));
    // The audit row is written in the same transaction, so the check-in change and its audit row
    // are stored together or not at all.
    return audit(tx, kind_text(kind), id, std::nullopt, fmt::format("checkin.{}", action), name);
  });
}

std::expected<std::vector<CheckinPerson>, AppError> checkin_people(db::Db& db, Date today) {
  std::vector<CheckinPerson> people;
  {
    // The block ends the people query before the per-person queries below are issued.
    auto q = TRY(db.query(kPeople));
    while (TRY(q.next()))
      people.push_back({.kind = q.text(0) == "teacher" ? Kind::Teacher : Kind::Staff,
                        .id = q.int64(1),
                        .name = q.text(2),
                        .role = q.text(3),
                        .photo = photo_data_url(q.opt_blob(4)),
                        .has_pin = q.int64(5) != 0,
                        .pin_locked = q.int64(6) != 0,
                        .check_in = std::nullopt,
                        .check_out = std::nullopt});
  }
  // Unlike the punch lookup, closed check-ins count here, so a person who has left today still
  // shows both times.
  static const std::string teacher = newest_today_sql(Kind::Teacher, "check_in, check_out", false);
  static const std::string staff = newest_today_sql(Kind::Staff, "check_in, check_out", false);
  const TextRange range = day_text_range(date_text(today));
  for (CheckinPerson& person : people) {
    // One query per listed person. People with no check-in today keep both fields empty.
    auto q = TRY(db.query(person.kind == Kind::Teacher ? teacher : staff, person.id, range.low, range.high));
    if (TRY(q.next())) {
      person.check_in = q.text(0);
      // Empty while the check-in is still open.
      person.check_out = q.opt_text(1);
    }
  }
  // Names are lower-cased once per person, each paired with its index, so the sort compares
  // precomputed keys.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(people.size());
  for (std::size_t i = 0; i < people.size(); ++i)
    keys.emplace_back(lower_case(people[i].name), i);
  // The sort is stable, so names that are equal after lower-casing keep the order the query gave
  // them.
  std::ranges::stable_sort(keys, {}, &std::pair<std::string, std::size_t>::first);
  std::vector<CheckinPerson> sorted;
  sorted.reserve(people.size());
  for (const auto& [key, at] : keys)
    sorted.push_back(std::move(people[at]));
  return sorted;
}

std::expected<std::vector<CheckinMonthRow>, AppError> checkin_month(db::Db& db, std::string_view month,
                                                                    Date today) {
  // A month not in strict form fails here with "Pick a month.".
  const MonthSpan span = TRY(month_range(month));
  // ORDER BY 3 sorts on the name column across both halves of the union, ignoring case.
  static const std::string sql = month_selection("staff", "staff", "staff_id") + " UNION ALL " +
                                 month_selection("teacher", "teachers", "teacher_id") +
                                 " ORDER BY 3 COLLATE NOCASE";
  const TextRange range = month_text_range(span.key);
  std::vector<CheckinMonthRow> rows;
  // Today's date binds ?3, so only check-ins from earlier days count as missing a check-out.
  auto q = TRY(db.query(sql, range.low, range.high, date_text(today)));
  while (TRY(q.next()))
    rows.push_back({.kind = q.text(0) == "teacher" ? Kind::Teacher : Kind::Staff,
                    .id = q.int64(1),
                    .name = q.text(2),
                    .days = q.int64(3),
                    .minutes = q.int64(4),
                    .no_check_out = q.int64(5)});
  return rows;
}

}  // namespace quorva
