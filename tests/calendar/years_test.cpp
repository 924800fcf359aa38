/*
 * Tests the academic-year module. It checks how a year's name comes from its first and last dates,
 * and how dates are read and written. It checks how the first request for the current year creates
 * it, with three default instalment plans and one audit row. It checks how saving a year validates
 * both dates, refuses archived or unknown years and leaves no rows behind when anything fails. The
 * YearModule fixture gives each test a fresh database in its own temporary folder. The YearSave
 * fixture runs the same save through the command dispatcher with a fixed clock and a signed-in
 * owner.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::day;

// Every plan of the year with its parts, one line each: "name: due percent, due percent".
std::vector<std::string> plan_lines(db::Db& db, std::int64_t year_id) {
  // The parts are fed to group_concat already sorted by plan and seq, so each line lists a plan's
  // parts in their sequence. Grouping by plan id and ordering by id gives one line per plan in
  // creation order.
  auto q = db.query(
      "SELECT p.name, group_concat(x.due_date || ' ' || x.percent, ', ') FROM instalment_plans p "
      "JOIN (SELECT * FROM instalment_plan_parts ORDER BY plan_id, seq) x ON x.plan_id = p.id "
      "WHERE p.academic_year_id = ?1 GROUP BY p.id ORDER BY p.id",
      year_id);
  std::vector<std::string> lines;
  // The loop stops on a failed query (null q), on a step that errors (value_or(false)) or at the
  // last row. A broken query therefore yields an empty list, which the expected lines then fail to
  // match.
  while (q && q->next().value_or(false))
    lines.push_back(q->text(0) + ": " + q->text(1));
  return lines;
}

// Only the calendar years of the two dates count, never the span between them. The two years are
// joined by an en dash, and the second is cut to its last two digits. So 2099 to 2100 gives
// "2099–00", two dates in 2026 give just "2026", and an 18-month span still reads "2026–27".
TEST(YearName, FollowsTheCalendarYearsOnly) {
  struct Case {
    const char* name;
    Date first;
    Date last;
    const char* want;
  };
  const Case cases[] = {
      {"June to March", day(2026, 6, 1), day(2027, 3, 31), "2026\u201327"},
      {"one calendar year", day(2026, 1, 1), day(2026, 12, 31), "2026"},
      {"ending in 2100", day(2099, 6, 1), day(2100, 3, 31), "2099\u201300"},
      {"ending in 2010", day(2009, 6, 1), day(2010, 3, 31), "2009\u201310"},
      {"longer than a year", day(2026, 6, 1), day(2027, 11, 30), "2026\u201327"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(year_name(c.first, c.last), c.want);
  }
}

// Only year-month-day with a four-digit year and one- or two-digit month and day is accepted. It
// must be a real calendar date, so 29 February 2028 passes and 30 February 2026 does not. Leading
// or trailing characters, other separators, a two-digit year and a three-digit day are all
// refused.
TEST(YearDates, ReadOnlyRealDatesInTheirOneForm) {
  struct Case {
    const char* text;
    std::optional<Date> want;
  };
  const Case cases[] = {
      {"2026-06-01", day(2026, 6, 1)},
      {"2026-2-5", day(2026, 2, 5)},
      {"2028-02-29", day(2028, 2, 29)},
      {"2026-02-30", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"26-06-01", std::nullopt},
      {"2026-06-01x", std::nullopt},
      {" 2026-06-01", std::nullopt},
      {"2026/06/01", std::nullopt},
      {"", std::nullopt},
      {"2026-06-001", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_date(c.text), c.want);
  }
  // Writing goes the other way in one fixed form: the year is zero-padded to four digits and the
  // month and day to two.
  EXPECT_EQ(date_text(day(987, 3, 4)), "0987-03-04");
}

class YearModule : public ::testing::Test {
 protected:
  // Each test opens its own database file inside dir_, so no rows carry over between tests.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
  }
  // Returns -1 in place of a missing value, which no real count can equal, so a broken query shows
  // up as a failed comparison.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }
  // current_year creates the year when none is current. On an error this records a test failure
  // with the error text and returns an empty Year, so the calling test can go on to its other
  // checks.
  Year first_year(Date today) {
    auto year = current_year(*db_, today);
    EXPECT_TRUE(year) << year.error().text();
    return year.value_or(Year{});
  }

  // dir_ is declared before db_, so db_ is destroyed first and the database is closed before its
  // folder goes.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

// A year runs from 1 June to 31 March. A day from 1 April to 31 May falls in the year that began
// the previous June. For example, 15 April 2026 gives 2025-06-01 to 2026-03-31, named "2025–26".
// Each default plan's due dates are placed in the chosen year, and its percentages add up to 100.
TEST_F(YearModule, FirstCallCreatesTheYearOfTodayWithItsDefaultPlans) {
  struct Case {
    const char* name;
    Date today;
    Year want;
    std::vector<std::string> plans;
  };
  const std::vector<std::string> plans_2025 = {
      "4 instalments: 2025-06-15 25, 2025-09-15 25, 2025-12-05 25, 2026-02-05 25",
      "3 instalments: 2025-06-15 40, 2025-10-15 30, 2026-01-15 30",
      "Full year at admission: 2025-06-01 100",
  };
  const std::vector<std::string> plans_2026 = {
      "4 instalments: 2026-06-15 25, 2026-09-15 25, 2026-12-05 25, 2027-02-05 25",
      "3 instalments: 2026-06-15 40, 2026-10-15 30, 2027-01-15 30",
      "Full year at admission: 2026-06-01 100",
  };
  const Case cases[] = {
      {"April belongs to the year that has ended",
       day(2026, 4, 15),
       {1, "2025\u201326", "2025-06-01", "2026-03-31"},
       plans_2025},
      {"last day of May", day(2026, 5, 31), {1, "2025\u201326", "2025-06-01", "2026-03-31"}, plans_2025},
      {"first of January", day(2027, 1, 1), {1, "2026\u201327", "2026-06-01", "2027-03-31"}, plans_2026},
      {"first of June", day(2026, 6, 1), {1, "2026\u201327", "2026-06-01", "2027-03-31"}, plans_2026},
      {"December", day(2026, 12, 31), {1, "2026\u201327", "2026-06-01", "2027-03-31"}, plans_2026},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case empties the tables children first (parts, plans, years, audit), so the next call
    // creates the year afresh, with id 1 as every case expects.
    ASSERT_TRUE(
        db_->exec("DELETE FROM instalment_plan_parts; DELETE FROM instalment_plans; "
                  "DELETE FROM academic_years; DELETE FROM audit_log;"));
    EXPECT_EQ(commands::to_json(first_year(c.today)), commands::to_json(c.want));
    EXPECT_EQ(plan_lines(*db_, 1), c.plans);
    // After creation exactly one year is both current and not archived.
    EXPECT_EQ(count("SELECT count(*) FROM academic_years WHERE is_current = 1 AND archived = 0"), 1);
    // Creation is audited once, with the system as actor and the new year's name as detail.
    EXPECT_EQ(
        db_->one_text("SELECT actor_kind || ' ' || action || ' ' || detail FROM audit_log")->value_or(""),
        std::string("system year.create ") + c.want.name);
  }
}

TEST_F(YearModule, SecondCallCreatesNothing) {
  // Once a current year exists, a later date, even years ahead, returns that same year. Nothing
  // rolls over, and the counts show no second year, no extra plans and no second audit row.
  const Year year = first_year(day(2026, 6, 15));
  EXPECT_EQ(commands::to_json(first_year(day(2030, 1, 1))), commands::to_json(year));
  EXPECT_EQ(count("SELECT count(*) FROM academic_years"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
}

// The temporary trigger makes every insert into instalment_plan_parts abort. Creation therefore
// fails after the year and plan rows have been written.
TEST_F(YearModule, FailedCreationLeavesNothingBehind) {
  ASSERT_TRUE(
      db_->exec("CREATE TEMP TRIGGER no_parts BEFORE INSERT ON instalment_plan_parts BEGIN SELECT "
                "RAISE(ABORT, 'no parts'); "
                "END;"));
  auto year = current_year(*db_, day(2026, 6, 15));
  // The failure is a plain database failure, not a form problem, and it carries the trigger's
  // message.
  ASSERT_FALSE(year);
  EXPECT_FALSE(year.error().is_invalid());
  EXPECT_NE(year.error().message().find("no parts"), std::string::npos) << year.error().message();
  // Zero rows in all three tables shows that the year, its plans and its audit row are undone
  // together when one part fails.
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM academic_years) + (SELECT count(*) FROM instalment_plans) + "
                  "(SELECT count(*) FROM audit_log)"),
            0);
}

// Both dates are trimmed of whitespace and read. An unreadable date is reported on its own field,
// and both are reported when both fail. Order and length are checked only when both dates read.
// The end must be strictly after the start and at most 550 days later. From 2026-06-01, 2027-12-03
// is 550 days on and is saved, while 2027-12-04 is 551 and refused. A successful save renames the
// year from its new dates.
TEST_F(YearModule, SaveChecksBothDatesAndChangesNameAndDates) {
  struct Case {
    const char* name;
    const char* first;
    const char* last;
    // An empty list means the save is expected to succeed.
    std::vector<Problem> problems;  // empty: saved
    const char* want_name = "";
  };
  // The field keys match the JSON names of the form, startsOn and endsOn.
  const Problem after_start{"endsOn", "The year must end after it starts."};
  const Problem too_long{"endsOn", "An academic year can't be longer than 18 months."};
  const Problem no_first{"startsOn", "Enter the first day of the year."};
  const Problem no_last{"endsOn", "Enter the last day of the year."};
  const Case cases[] = {
      {"June to March", "2026-06-01", "2027-03-31", {}, "2026\u201327"},
      {"spaces around the first day", "  2026-06-01\t", "2027-03-31", {}, "2026\u201327"},
      {"one calendar year", "2026-01-01", "2026-12-31", {}, "2026"},
      {"exactly 550 days", "2026-06-01", "2027-12-03", {}, "2026\u201327"},
      {"551 days", "2026-06-01", "2027-12-04", {too_long}},
      {"same day", "2026-06-01", "2026-06-01", {after_start}},
      {"ends before it starts", "2027-03-31", "2026-06-01", {after_start}},
      {"empty first day", "", "2027-03-31", {no_first}},
      {"no such date", "2026-02-30", "2027-03-31", {no_first}},
      {"neither date", "soon", "later", {no_first, no_last}},
      {"bad last day only", "2026-06-01", "31/03/2027", {no_last}},
  };
  const Year year = first_year(day(2026, 6, 15));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The audit count is taken before each save, so a refused save can be shown to add no row.
    const std::int64_t audits = count("SELECT count(*) FROM audit_log");
    auto saved = save_year(*db_, year.id, c.first, c.last);
    if (!c.problems.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), AppError::invalid(c.problems));
      EXPECT_EQ(count("SELECT count(*) FROM audit_log"), audits);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().text();
    // The saved start date is the trimmed text, so the expected record is built from it.
    const std::string first = std::string(trim_white(c.first));
    EXPECT_EQ(commands::to_json(*saved), commands::to_json(Year{year.id, c.want_name, first, c.last}));
    // The saved row is still the current year, read back from the database.
    EXPECT_EQ(commands::to_json(current_year_row(*db_).value()), commands::to_json(*saved));
    // The update's audit detail is the two dates joined by an en dash.
    EXPECT_EQ(db_->one_text("SELECT detail FROM audit_log WHERE action = 'year.update' ORDER BY id DESC")
                  ->value_or(""),
              first + " \u2013 " + c.last);
  }
}

TEST_F(YearModule, ArchivedOrMissingYearCannotBeChanged) {
  const Year year = first_year(day(2026, 6, 15));
  // Archiving the only year leaves nothing current. Both the archived year's id and an id with no
  // row then fail with the same message.
  ASSERT_TRUE(db_->exec("UPDATE academic_years SET is_current = 0, archived = 1"));
  for (std::int64_t id : {year.id, std::int64_t{99}}) {
    SCOPED_TRACE(id);
    auto saved = save_year(*db_, id, "2024-06-01", "2025-03-31");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::failed("That academic year can't be changed."));
  }
  // The archived year can still be found by id, with its dates unchanged, and only the creation's
  // audit row exists.
  EXPECT_EQ(commands::to_json(year_by_id(*db_, year.id).value()), commands::to_json(year));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
}

TEST_F(YearModule, NameOfAnotherYearIsRefusedByTheDatabase) {
  // An archived year already holds the name "2025–26". Moving the current year's start into 2025
  // would give it that same name.
  ASSERT_TRUE(
      db_->exec("INSERT INTO academic_years (name, starts_on, ends_on, archived) "
                "VALUES ('2025\u201326', '2025-06-01', '2026-03-31', 1)"));
  const Year year = first_year(day(2026, 6, 15));
  auto saved = save_year(*db_, year.id, "2025-07-01", "2026-03-31");
  ASSERT_FALSE(saved);
  // The clash reaches save_year as a database failure rather than a form problem. Its message
  // names the UNIQUE constraint, the row keeps its old dates and no update is audited.
  EXPECT_FALSE(saved.error().is_invalid());
  EXPECT_NE(saved.error().message().find("UNIQUE"), std::string::npos) << saved.error().message();
  EXPECT_EQ(commands::to_json(current_year_row(*db_).value()), commands::to_json(year));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'year.update'"), 0);
}

TEST_F(YearModule, ListsNewestFirstAndFindsById) {
  // A year with id 7 already exists, so the year created next gets id 8 and is listed ahead of it.
  ASSERT_TRUE(
      db_->exec("INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
                "VALUES (7, '2025\u201326', '2025-06-01', '2026-03-31', 1)"));
  first_year(day(2026, 6, 15));
  EXPECT_EQ(commands::to_json(list_years(*db_).value()),
            R"([{"id":8,"name":"2026–27","current":true},{"id":7,"name":"2025–26","current":false}])");
  EXPECT_EQ(commands::to_json(year_by_id(*db_, 7).value()),
            R"({"id":7,"name":"2025–26","startsOn":"2025-06-01","endsOn":"2026-03-31"})");
  // An unknown id is an empty result, not an error, and is written as null.
  EXPECT_EQ(commands::to_json(year_by_id(*db_, 404).value()), "null");
}

TEST(YearRecords, WriteTheirKeysInOrder) {
  // Keys are written in the record's own order: id, name, startsOn, endsOn for a Year and id,
  // name, current for a YearItem.
  EXPECT_EQ(commands::to_json(Year{3, "2026\u201327", "2026-06-01", "2027-03-31"}),
            R"({"id":3,"name":"2026–27","startsOn":"2026-06-01","endsOn":"2027-03-31"})");
  EXPECT_EQ(commands::to_json(std::vector<YearItem>{{3, "2026", true}, {2, "2025", false}}),
            R"([{"id":3,"name":"2026","current":true},{"id":2,"name":"2025","current":false}])");
}

class YearSave : public test::CommandFixture {
 protected:
  // The clock is fixed at a moment on 15 June 2026, so the year made on first use is 2026–27.
  YearSave() : CommandFixture(test::six_utc_on(day(2026, 6, 15))) {}
};

TEST_F(YearSave, OwnerChangesTheCurrentYearMadeOnFirstUse) {
  // set_up_centre_and_owner leaves the owner signed in, and that owner is staff id 1 in the audit
  // check below.
  set_up_centre_and_owner();
  // The first save creates the current year and then updates it. The start date is trimmed, and
  // the name stays 2026–27 because both calendar years are unchanged.
  EXPECT_EQ(call("year_save", R"({"startsOn":" 2026-04-01 ","endsOn":"2027-03-31"})"),
            R"({"ok":{"id":1,"name":"2026–27","startsOn":"2026-04-01","endsOn":"2027-03-31"}})");
  // The three default plans come with the year made on first use, and saving adds none.
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans"), 3);
  // Both audit rows are credited to the signed-in owner.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action IN ('year.create', 'year.update') "
                  "AND actor_kind = 'staff' AND actor_id = 1"),
            2);
  // A check on the dates comes back as an error of kind invalid, with the field and message as a
  // pair.
  EXPECT_EQ(call("year_save", R"({"startsOn":"2026-06-01","endsOn":"2026-06-01"})"),
            R"({"err":{"kind":"invalid","problems":[["endsOn","The year must end after it starts."]]}})");
  // A missing argument is refused by the decoder before the command runs, naming both the key and
  // the command.
  EXPECT_EQ(
      call("year_save", R"({"startsOn":"2026-06-01"})"),
      R"({"refused":"invalid args `endsOn` for command `year_save`: command year_save missing required key endsOn"})");
}

}  // namespace
}  // namespace quorva
