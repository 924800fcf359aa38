/*
 * Previews and starts a new academic year. new_year_preview reads the current year, the active
 * classes with a suggested next class, counts of active batches and plans, and the balances still
 * owed, and proposes dates one year on. start_new_year checks the owner's dates and moves, then
 * runs tx_start_new_year as one transaction. That transaction archives the ending year, inserts
 * the new current year, copies plans (or makes default ones), copies the batches whose plan was
 * copied, writes opening balances, moves classes under a temporary marker and strips it, and
 * writes an audit row.
 */
#include "new_year/new_year.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "calendar/class_moves.hpp"
#include "fees/fees.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

using namespace std::chrono;

// Put in front of a moved student's class while the moves run, so that a later move of the class it
// moved to leaves it alone; no stored class keeps it.
constexpr std::string_view kMoveMarker = "\x01";
// Must stay in step with the 20 written in moves_problem's message.
constexpr std::size_t kLongestClass = 20;
// The last year a "YYYY-MM-DD" text can hold.
constexpr std::int64_t kLastYear = 9999;

std::string moves_problem(std::string_view from) {
  return fmt::format("Enter the next class for class {} (up to 20 characters), or choose Leaves.", from);
}

// A move that would leave the marker in a stored class, or match students an earlier move already
// moved, is refused like a next class that can't be used.
bool move_is_sound(const ClassMove& move) {
  if (move.from.starts_with(kMoveMarker)) return false;
  // A leaving move has no next class to check.
  if (!move.to) return true;
  // The class is checked in its squashed form, the form apply_moves stores, so a class made only
  // of spaces is refused. The length is counted in characters.
  return !squash_spaces(*move.to).empty() && char_count(*move.to) <= kLongestClass &&
         !has_control_char(*move.to);
}

std::expected<std::int64_t, AppError> carry_total(std::span<const Carry> carries) {
  RupeeSum total;
  for (const Carry& carry : carries)
    total += carry.amount;
  // When value() gives nothing, the total is reported as too large instead of being returned.
  if (auto value = total.value()) return *value;
  return std::unexpected(AppError::failed("The unpaid fees to carry forward are too large to add up."));
}

// How many years the plans and batches move on: the calendar years between the two first days, at least 1.
int years_between(Date current_first, Date new_first) {
  // Example: a current year starting 2024-06-01 and a new one starting 2025-06-01 give 1. A new
  // start of 2024-12-01 gives 0, which is raised to 1, and a start in 2027 gives 3.
  return std::max(1, static_cast<int>(new_first.year()) - static_cast<int>(current_first.year()));
}

std::expected<std::vector<ClassMove>, DbError> active_classes(db::Db& db) {
  // Every active class appears, each with its student count and the next class suggested for it.
  auto q = TRY(db.query("SELECT class, count(*) FROM students WHERE active = 1 GROUP BY class"));
  std::vector<ClassMove> moves;
  while (TRY(q.next())) {
    std::string from = q.text(0);
    auto to = next_class(from);
    moves.push_back({.from = std::move(from), .to = std::move(to), .students = q.int64(1)});
  }
  // Stable, so classes that class_order ranks equal keep the order the query gave.
  std::ranges::stable_sort(moves, class_order, &ClassMove::from);
  return moves;
}

std::expected<std::int64_t, DbError> count_active(db::Db& db, std::string_view table, std::int64_t year_id) {
  // The table name is pasted into the SQL rather than bound, so callers pass only fixed table
  // names.
  const std::string sql =
      fmt::format("SELECT count(*) FROM {} WHERE academic_year_id = ?1 AND active = 1", table);
  return TRY(db.one_int(sql, year_id)).value_or(0);
}

// The last calendar year a start would write a date in: that of the year's plans and of the batches on
// them moved on, or, with no plan to copy, that of the default plans made for the new year.
std::expected<int, DbError> last_year_written(db::Db& db, std::int64_t year_id, int years_on, Date first) {
  // Example: a first day of 2025-06-01 with no active plan gives 2026.
  if (TRY(count_active(db, "instalment_plans", year_id)) == 0) return static_cast<int>(first.year()) + 1;
  // Only batches whose plan is active in the same year are read, matching the batches copy_batches
  // would copy.
  const auto latest = TRY(db.one_text(
      "SELECT max(d) FROM (SELECT pp.due_date AS d FROM instalment_plan_parts pp "
      "JOIN instalment_plans p ON p.id = pp.plan_id WHERE p.academic_year_id = ?1 AND p.active = 1 "
      "UNION ALL SELECT b.end_date FROM batches b JOIN instalment_plans p ON p.id = b.plan_id "
      "WHERE b.academic_year_id = ?1 AND b.active = 1 AND p.academic_year_id = ?1 AND p.active = 1)",
      year_id));
  const auto date = latest ? read_date(*latest) : std::nullopt;
  // A missing or unreadable latest date gives 0, which passes the 9999 check. Example: a latest
  // date of 2025-03-31 with years_on 1 gives 2026.
  return date ? static_cast<int>(date->year()) + years_on : 0;
}

using PlanIds = std::unordered_map<std::int64_t, std::int64_t>;  // ending year's plan -> its copy

std::expected<PlanIds, DbError> copy_plans(db::Db& tx, std::int64_t from_year, std::int64_t to_year,
                                           int years_on) {
  // The plans are read into a list and the query is closed before any insert, so no insert runs
  // while that query is still stepping over the table.
  std::vector<std::pair<std::int64_t, std::string>> plans;
  {
    auto q = TRY(tx.query("SELECT id, name FROM instalment_plans WHERE academic_year_id = ?1 AND active = 1",
                          from_year));
    while (TRY(q.next()))
      plans.emplace_back(q.int64(0), q.text(1));
  }
  PlanIds copied;
  for (const auto& [old_id, name] : plans) {
    TRY(tx.run("INSERT INTO instalment_plans (academic_year_id, name) VALUES (?1, ?2)", to_year, name));
    // Read straight after the insert, so it is the new plan's id that the parts and the returned
    // map receive.
    const std::int64_t new_id = tx.last_insert_rowid();
    struct PartRow {
      std::int64_t seq;
      std::string due;
      std::int64_t percent;
    };
    std::vector<PartRow> parts;
    {
      auto q = TRY(
          tx.query("SELECT seq, due_date, percent FROM instalment_plan_parts WHERE plan_id = ?1", old_id));
      while (TRY(q.next()))
        parts.push_back({q.int64(0), q.text(1), q.int64(2)});
    }
    // Each part keeps its seq and percent, and only its due date moves on by years_on.
    for (const PartRow& part : parts)
      TRY(tx.run(
          "INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (?1, ?2, ?3, ?4)",
          new_id, part.seq, shift_date_years(part.due, years_on), part.percent));
    copied.emplace(old_id, new_id);
  }
  return copied;
}

struct BatchCopy {
  std::int64_t id = 0;
  std::string code;
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  std::int64_t teacher_id = 0;
  std::optional<std::string> room;
  std::optional<std::int64_t> capacity;
  std::string start_date;
  std::string end_date;
  std::int64_t yearly_fee = 0;
  std::int64_t plan_id = 0;
};

// Copies the active batches whose plan was copied, with their timetables; gives how many.
std::expected<std::int64_t, DbError> copy_batches(db::Db& tx, std::int64_t from_year, std::int64_t to_year,
                                                  int years_on, const PlanIds& plans) {
  std::vector<BatchCopy> batches;
  {
    auto q =
        TRY(tx.query("SELECT id, code, class, subject, label, teacher_id, room, capacity, start_date, "
                     "end_date, yearly_fee, "
                     "plan_id FROM batches WHERE academic_year_id = ?1 AND active = 1",
                     from_year));
    while (TRY(q.next()))
      batches.push_back({.id = q.int64(0),
                         .code = q.text(1),
                         .class_name = q.text(2),
                         .subject = q.text(3),
                         .label = q.opt_text(4),
                         .teacher_id = q.int64(5),
                         .room = q.opt_text(6),
                         .capacity = q.opt_int64(7),
                         .start_date = q.text(8),
                         .end_date = q.text(9),
                         .yearly_fee = q.int64(10),
                         .plan_id = q.int64(11)});
  }
  std::int64_t copied = 0;
  for (const BatchCopy& b : batches) {
    const auto plan = plans.find(b.plan_id);
    // A batch whose plan was not copied is skipped and left out of the count.
    if (plan == plans.end()) continue;
    TRY(tx.run(
        "INSERT INTO batches (academic_year_id, code, class, subject, label, teacher_id, room, capacity, "
        "start_date, end_date, yearly_fee, plan_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12)",
        to_year, b.code, b.class_name, b.subject, b.label, b.teacher_id, b.room, b.capacity,
        shift_date_years(b.start_date, years_on), shift_date_years(b.end_date, years_on), b.yearly_fee,
        plan->second));
    // last_insert_rowid is read as an argument before this statement runs, so it is still the id
    // of the batch just inserted.
    TRY(
        tx.run("INSERT INTO timetable (batch_id, weekday, start_time, end_time) "
               "SELECT ?1, weekday, start_time, end_time FROM timetable WHERE batch_id = ?2",
               tx.last_insert_rowid(), b.id));
    ++copied;
  }
  return copied;
}

std::expected<void, DbError> carry_balances(db::Db& tx, std::int64_t to_year, std::span<const Carry> carries,
                                            Date first, std::string_view from_name) {
  // Each carry becomes an opening balance dated on the new year's first day, with no covers_to and
  // a note naming the ending year.
  const std::string as_of = date_text(first);
  const std::string note = fmt::format("Carried from {}", from_name);
  for (const Carry& carry : carries)
    TRY(
        tx.run("INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, covers_to, note) "
               "VALUES (?1, ?2, ?3, ?4, NULL, ?5)",
               carry.student_id, to_year, carry.amount, as_of, note));
  return {};
}

struct MoveCounts {
  std::int64_t promoted = 0;
  std::int64_t left = 0;
};

// Each move touches only students no earlier move touched: a moved class carries the marker until the
// moves are done. The marker goes in as char(1), since SQL has no escapes in its string literals.
std::expected<MoveCounts, DbError> apply_moves(db::Db& tx, std::span<const ClassMove> moves,
                                               std::string_view leaving_day) {
  MoveCounts counts;
  for (const ClassMove& move : moves) {
    if (move.to) {
      // Example: with the moves 9→10 then 10→11, class 9's students get the marker in front of
      // "10". The later 10→11 move therefore leaves them alone.
      TRY(tx.run("UPDATE students SET class = char(1) || ?2 WHERE active = 1 AND class = ?1", move.from,
                 squash_spaces(*move.to)));
      counts.promoted += tx.changes();
    } else {
      // Students who leave become inactive, so no later move in the loop can match them again.
      TRY(tx.run("UPDATE students SET active = 0, left_on = ?2 WHERE active = 1 AND class = ?1", move.from,
                 leaving_day));
      counts.left += tx.changes();
    }
  }
  return counts;
}

}  // namespace

std::string shift_date_years(std::string_view text, int n) {
  const auto date = read_date(text);
  if (!date) return std::string(text);
  // The year is widened to 64 bits before adding n, so even an extreme n can't overflow the sum.
  const std::int64_t target = std::int64_t{static_cast<int>(date->year())} + n;
  if (target < 0 || target > kLastYear) return std::string(text);
  const year to{static_cast<int>(target)};
  Date moved{to, date->month(), date->day()};
  // An invalid day falls to the month's last day. Example: 2024-02-29 plus 1 gives 2025-02-28.
  if (!moved.ok()) moved = Date{year_month_day_last{to, month_day_last{date->month()}}};
  return date_text(moved);
}

std::expected<std::vector<Carry>, AppError> carry_forward(db::Db& db, std::int64_t year_id, Date today) {
  std::vector<Carry> carries;
  for (const FeeRow& row : TRY(year_fee_rows(db, year_id, today)))
    if (row.balance > 0) carries.push_back({.student_id = row.student_id, .amount = row.balance});
  return carries;
}

std::expected<NewYearPlan, AppError> new_year_preview(db::Db& db, Date today) {
  NewYearPlan plan;
  plan.current = TRY(current_year(db, today));
  const std::int64_t year_id = plan.current.id;
  plan.moves = TRY(active_classes(db));
  plan.batches = TRY(count_active(db, "batches", year_id));
  plan.plans = TRY(count_active(db, "instalment_plans", year_id));
  const std::vector<Carry> carries = TRY(carry_forward(db, year_id, today));
  plan.carry_students = static_cast<std::int64_t>(carries.size());
  plan.carry_amount = TRY(carry_total(carries));
  // The preview always proposes exactly one year on, whatever gap the owner later picks.
  plan.starts_on = shift_date_years(plan.current.starts_on, 1);
  plan.ends_on = shift_date_years(plan.current.ends_on, 1);
  return plan;
}

std::expected<Year, AppError> start_new_year(db::Db& db, const NewYearInput& input, Date today) {
  const Year current = TRY(current_year(db, today));
  FieldErrors errors;
  const auto first = read_date(trim_white(input.starts_on));
  // The errors are collected rather than returned at once, so the owner sees every field problem
  // together.
  if (!first) errors.add_str("startsOn", "Enter the first day of the new year.");
  const auto last = read_date(trim_white(input.ends_on));
  if (!last) errors.add_str("endsOn", "Enter the last day of the new year.");
  const auto current_first = read_date(current.starts_on);
  if (!current_first)
    return std::unexpected(AppError::failed(fmt::format("The first day of {} can't be read.", current.name)));

  std::string name;
  if (first && last) {
    // The length is checked only when the dates are in order, so reversed dates get only the "must
    // end after" message.
    if (*first < *last && (sys_days(*last) - sys_days(*first)).count() > kLongestYearDays)
      errors.add_str("endsOn", "An academic year can't be longer than 18 months.");
    if (*first >= *last) errors.add_str("endsOn", "The year must end after it starts.");
    // The name, the duplicate check and the 9999 check all run only after the new start is known
    // to fall after the current one. years_between relies on that order.
    if (*current_first < *first) {
      name = year_name(*first, *last);
      if (TRY(db.one_int("SELECT count(*) FROM academic_years WHERE name = ?1", name)).value_or(0) > 0)
        errors.add("startsOn", fmt::format("There's already a year called {}.", name));
      // A date moved past 9999 would be kept as it was, leaving a batch that ends before it starts.
      if (TRY(last_year_written(db, current.id, years_between(*current_first, *first), *first)) > kLastYear)
        errors.add_str("startsOn",
                       "The new year's plans and batches would run past 9999. Choose an earlier first day.");
    } else {
      errors.add("startsOn", fmt::format("The new year must start after {} started.", current.name));
    }
  }
  for (const ClassMove& move : input.moves)
    if (!move_is_sound(move)) errors.add("moves", moves_problem(move.from));
  // Returning here happens before any write, so a refused input changes nothing.
  if (!errors.empty()) return std::unexpected(errors.to_error());

  // Reached only with both dates read, because a missing date added an error above.
  const int years_on = years_between(*current_first, *first);
  const std::vector<Carry> carries = TRY(carry_forward(db, current.id, today));
  // Example: a first day of 2025-06-01 gives a leaving day of 2025-05-31.
  const std::string leaving_day = date_text(Date{sys_days(*first) - days{1}});
  TRY(tx_start_new_year(db, current.id, current, name, *first, *last, years_on, carries, input.moves,
                        leaving_day));
  // Reads back whichever row is now marked current, which is the year just inserted.
  if (auto year = TRY(current_year_row(db))) return std::move(*year);
  return std::unexpected(AppError::failed("The new year could not be read back."));
}

std::expected<void, DbError> tx_start_new_year(db::Db& db, std::int64_t ending_id, const Year& ending,
                                               std::string_view name, Date first, Date last, int years_on,
                                               std::span<const Carry> carries,
                                               std::span<const ClassMove> moves,
                                               std::string_view leaving_day) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Worked out before any write, so too large a total ends the transaction with nothing changed.
    const std::int64_t carried_amount = TRY(carry_total(carries));
    // The ending year stops being current first: only one row may be current at a time.
    TRY(tx.run("UPDATE academic_years SET is_current = 0, archived = 1 WHERE id = ?1", ending_id));
    TRY(tx.run("INSERT INTO academic_years (name, starts_on, ends_on, is_current) VALUES (?1, ?2, ?3, 1)",
               name, date_text(first), date_text(last)));
    const std::int64_t year_id = tx.last_insert_rowid();
    const PlanIds plans = TRY(copy_plans(tx, ending_id, year_id, years_on));
    // With defaults made, the map stays empty, so copy_batches copies no batch.
    if (plans.empty()) TRY(create_default_plans(tx, year_id, static_cast<int>(first.year())));
    const std::int64_t batches = TRY(copy_batches(tx, ending_id, year_id, years_on, plans));
    TRY(carry_balances(tx, year_id, carries, first, ending.name));
    const MoveCounts moved = TRY(apply_moves(tx, moves, leaving_day));
    // The marker must come off only after the last move, or a moved class could be matched by a
    // later move.
    TRY(strip_class_marker(tx));
    const nlohmann::json detail = {{"batches", batches},
                                   {"carried", carries.size()},
                                   {"carriedAmount", carried_amount},
                                   {"from", ending.name},
                                   {"left", moved.left},
                                   {"plans", plans.size()},
                                   {"promoted", moved.promoted},
                                   {"to", name}};
    // The audit row is written inside the same transaction, so it exists only if the whole start
    // succeeds.
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "year.start", detail_text(detail)));
    return {};
  });
}

// Example: a class of char(1) followed by "10" becomes "10". Classes that don't begin with char(1)
// fall outside the range and are left unchanged.
std::expected<void, DbError> strip_class_marker(db::Db& db) {
  // The classes that begin with the marker, read as a range of the class index rather than a scan.
  return db.run("UPDATE students SET class = substr(class, 2) WHERE class >= char(1) AND class < char(2)");
}

}  // namespace quorva
