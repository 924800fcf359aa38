/*
 * Reads and writes the academic_years table and seeds each new year's instalment plans.
 * current_year returns the row marked current; when there is none, it creates a June-to-March year
 * from today and inserts the year, its default plans and an audit row inside one in_transaction
 * call. save_year checks two date texts and collects field errors. When the dates pass,
 * tx_update_year rewrites the dates and name of an unarchived year and audits the change. Names
 * come from the first and last day through year_name.
 */
#include "calendar/years.hpp"

#include <fmt/format.h>
#include <array>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

using namespace std::chrono;

int calendar_year(Date date) {
  return static_cast<int>(date.year());
}

std::string enter_the(std::string_view label) {
  return fmt::format("Enter the {}.", label);
}

struct DefaultPart {
  unsigned month;
  unsigned day;
  int years_on;  // 0 for the start year, 1 for the year after
  // Share of the fee due on this date; the parts of each default plan add up to 100.
  std::int64_t percent;
};

struct DefaultPlan {
  std::string_view name;
  std::vector<DefaultPart> parts;
};

// Built once, on first use. Parts are listed in due order, and create_default_plans numbers them
// 1, 2, ... in that order. Example for start year 2026: the 3 instalments plan falls due on 15
// June 2026, 15 October 2026 and 15 January 2027.
const std::array<DefaultPlan, 3>& default_plans() {
  static const std::array<DefaultPlan, 3> plans = {{
      {"4 instalments", {{6, 15, 0, 25}, {9, 15, 0, 25}, {12, 5, 0, 25}, {2, 5, 1, 25}}},
      {"3 instalments", {{6, 15, 0, 40}, {10, 15, 0, 30}, {1, 15, 1, 30}}},
      {"Full year at admission", {{6, 1, 0, 100}}},
  }};
  return plans;
}

// The query must select id, name, starts_on and ends_on in that order, since they are read by
// position. No row gives an empty optional. If several rows match, only the first is read.
std::expected<std::optional<Year>, DbError> one_year(db::Db& db, std::string_view sql, auto... args) {
  auto q = TRY(db.query(sql, args...));
  if (!TRY(q.next())) return std::optional<Year>{};
  return Year{.id = q.int64(0), .name = q.text(1), .starts_on = q.text(2), .ends_on = q.text(3)};
}

}  // namespace

std::string year_name(Date first, Date last) {
  // Example: 2026-06-01 to 2027-03-31 gives "2026–27", with an en dash and a two-digit end year,
  // while 2026-01-01 to 2026-12-31 gives "2026". The double modulo keeps the suffix in 00..99 even
  // for a negative year.
  if (first.year() == last.year()) return std::to_string(calendar_year(first));
  return fmt::format("{}\u2013{:02}", calendar_year(first), ((calendar_year(last) % 100) + 100) % 100);
}

std::expected<std::optional<Year>, DbError> current_year_row(db::Db& db) {
  return one_year(db, "SELECT id, name, starts_on, ends_on FROM academic_years WHERE is_current = 1");
}

std::expected<std::optional<Year>, DbError> year_by_id(db::Db& db, std::int64_t id) {
  return one_year(db, "SELECT id, name, starts_on, ends_on FROM academic_years WHERE id = ?1", id);
}

std::expected<std::vector<YearItem>, DbError> list_years(db::Db& db) {
  auto q = TRY(db.query("SELECT id, name, is_current FROM academic_years ORDER BY starts_on DESC"));
  std::vector<YearItem> items;
  // is_current is read as an integer, and any nonzero value counts as current.
  while (TRY(q.next()))
    items.push_back({.id = q.int64(0), .name = q.text(1), .current = q.int64(2) != 0});
  return items;
}

std::expected<bool, DbError> in_archived_year(db::Db& db, std::string_view table, std::int64_t id) {
  // table is formatted into the SQL text rather than bound, so it must name a table with id and
  // academic_year_id columns. When no row matches, one_int gives nothing, which value_or turns
  // into 0 and so false.
  const std::string sql = fmt::format(
      "SELECT y.archived FROM {} r JOIN academic_years y ON y.id = r.academic_year_id WHERE r.id = ?1",
      table);
  return TRY(db.one_int(sql, id)).value_or(0) != 0;
}

std::expected<void, DbError> create_default_plans(db::Db& db, std::int64_t year_id, int start_year) {
  for (const DefaultPlan& plan : default_plans()) {
    TRY(db.run("INSERT INTO instalment_plans (academic_year_id, name) VALUES (?1, ?2)", year_id, plan.name));
    // The plan's rowid is taken right after its own insert, before the part inserts change
    // last_insert_rowid.
    const std::int64_t plan_id = db.last_insert_rowid();
    std::int64_t seq = 0;
    for (const DefaultPart& part : plan.parts) {
      // years_on moves parts after December into the next calendar year. For example, the last
      // part of 4 instalments for 2026 falls on 5 February 2027.
      const Date due{year{start_year + part.years_on}, month{part.month}, day{part.day}};
      TRY(db.run(
          "INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES (?1, ?2, ?3, ?4)",
          plan_id, ++seq, date_text(due), part.percent));
    }
  }
  return {};
}

std::expected<void, DbError> tx_create_year(db::Db& db, Date first, Date last, int start_year) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    const std::string name = year_name(first, last);
    TRY(tx.run("INSERT INTO academic_years (name, starts_on, ends_on, is_current) VALUES (?1, ?2, ?3, 1)",
               name, date_text(first), date_text(last)));
    // The rowid is read straight after the year insert, so no other insert may come between these
    // two steps.
    TRY(create_default_plans(tx, tx.last_insert_rowid(), start_year));
    // Each TRY returns the first error out of the lambda, and the steps after it do not run.
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "year.create", name));
    return {};
  });
}

std::expected<Year, AppError> current_year(db::Db& db, Date today) {
  if (auto found = TRY(current_year_row(db))) return std::move(*found);
  // The first year runs June to March; before June today still belongs to last year's.
  const int this_year = calendar_year(today);
  // Example: today 2026-05-20 gives start year 2025, so the year runs from 2025-06-01 to
  // 2026-03-31. Today 2026-06-01 gives 2026.
  const int start_year = today.month() <= May ? this_year - 1 : this_year;
  TRY(tx_create_year(db, Date{year{start_year}, June, day{1}}, Date{year{start_year + 1}, March, day{31}},
                     start_year));
  // Reading back through current_year_row returns the name and date texts as stored.
  if (auto created = TRY(current_year_row(db))) return std::move(*created);
  return std::unexpected(AppError::failed("That academic year can't be changed."));
}

std::expected<void, DbError> tx_update_year(db::Db& db, Date first, Date last, std::int64_t year_id) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run(
        "UPDATE academic_years SET name = ?1, starts_on = ?2, ends_on = ?3 WHERE id = ?4 AND archived = 0",
        year_name(first, last), date_text(first), date_text(last), year_id));
    if (tx.changes() == 0) return std::unexpected(AppError::failed("That academic year can't be changed."));
    // The audit detail holds the new first and last day joined by an en dash.
    const std::string detail = date_text(first) + " \u2013 " + date_text(last);
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "year.update", detail));
    return {};
  });
}

std::expected<Year, AppError> save_year(db::Db& db, std::int64_t year_id, std::string_view first,
                                        std::string_view last) {
  // Every date problem is collected before returning, so both fields can be reported at once.
  FieldErrors errors;
  // Surrounding whitespace is trimmed before parsing. An empty or unreadable text gets the "Enter
  // the ..." message.
  const auto starts = read_date(trim_white(first));
  if (!starts) errors.add("startsOn", enter_the("first day of the year"));
  const auto ends = read_date(trim_white(last));
  if (!ends) errors.add("endsOn", enter_the("last day of the year"));
  if (starts && ends) {
    // An end equal to the start is refused too. Example: 2026-06-01 to 2027-12-15 spans 562 days,
    // which is over kLongestYearDays (550), so it is refused; 2027-12-03 spans exactly 550 and
    // passes.
    if (*starts >= *ends)
      errors.add_str("endsOn", "The year must end after it starts.");
    else if ((sys_days(*ends) - sys_days(*starts)).count() > kLongestYearDays)
      errors.add_str("endsOn", "An academic year can't be longer than 18 months.");
  }
  if (!errors.empty()) return std::unexpected(errors.to_error());
  TRY(tx_update_year(db, *starts, *ends, year_id));
  // The current year is read back rather than year_id, which matches because the command passes
  // the current year's id.
  if (auto year = TRY(current_year_row(db))) return std::move(*year);
  return std::unexpected(AppError::failed("That academic year can't be changed."));
}

}  // namespace quorva
