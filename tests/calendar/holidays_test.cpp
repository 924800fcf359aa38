/*
 * Exercises the holiday functions directly on a seeded database, then through the command layer
 * with a signed-in user. The fixture sets up the current year, one existing holiday, and three
 * sessions on a single day, so session counts can be checked. The holidays helper flattens the
 * whole table into one string for before/after comparisons, and last_audit reads the newest
 * holiday.* audit entry. save_holiday validates and writes, while tx_save_holiday and
 * tx_delete_holiday write without the year checks. The tests show that a failed write is rolled
 * back together with its audit row.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "calendar/holiday_records.hpp"
#include "calendar/holidays.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

// The current year runs from 1 Jun 2026 to 31 Mar 2027; Independence Day is already a holiday,
// and three classes were held on 2 Oct 2026.
class HolidayModule : public ::testing::Test {
 protected:
  // The batches are written with year id 1 and plan 1, which assumes the current year gets id 1.
  // The three sessions give 2026-10-02 a session count of 3.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    auto current = current_year(*db_, test::day(2026, 6, 15));
    ASSERT_TRUE(current);
    year_ = *current;
    ASSERT_TRUE(db_->exec(
        "INSERT INTO holidays VALUES ('2026-08-15', 'Independence Day');"
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'per_class', 500);"
        "INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
        "  yearly_fee, plan_id) VALUES (1, 1, 'B-1', '10', 'Maths', 1, '2026-06-01', '2027-03-31', 12000, 1),"
        "  (2, 1, 'B-2', '9', 'Maths', 1, '2026-06-01', '2027-03-31', 12000, 1),"
        "  (3, 1, 'B-3', '8', 'Maths', 1, '2026-06-01', '2027-03-31', 12000, 1);"
        "INSERT INTO sessions (batch_id, teacher_id, date, start_time, end_time, saved_at) VALUES "
        "  (1, 1, '2026-10-02', '16:00', '17:00', '2026-10-02T17:00:00'),"
        "  (2, 1, '2026-10-02', '16:00', '17:00', '2026-10-02T17:00:00'),"
        "  (3, 1, '2026-10-02', '16:00', '17:00', '2026-10-02T17:00:00');"));
  }
  // Both helpers fall back to -1 or an empty string when the query yields no value.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }
  std::string text(const std::string& sql) { return db_->one_text(sql)->value_or(""); }
  std::string holidays() {
    return text("SELECT group_concat(date || ' ' || name, '; ') FROM holidays ORDER BY date");
  }
  // Sorting by id descending and keeping one row gives the newest entry; coalesce keeps the action
  // text when detail is null.
  std::string last_audit() {
    return text(
        "SELECT action || ' ' || coalesce(detail, '') FROM audit_log WHERE action LIKE 'holiday.%' "
        "ORDER BY id DESC");
  }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
  Year year_;
};

// The cases run in order on one database, so successful saves accumulate. The date must parse
// first, then the name is checked, then the range, so the last case lists the name problem before
// the range problem. Whitespace is trimmed and collapsed in both fields, one-digit month and day
// are padded, and both year ends are inclusive.
TEST_F(HolidayModule, SaveChecksTheDayAndTheName) {
  struct Case {
    const char* name;
    std::optional<std::string> original;
    std::string date;
    std::string holiday;
    std::vector<Problem> problems;
    std::string want;  // the saved row, when no problems
  };
  // The message spells out the year's bounds in day-month-year form.
  const Problem outside{"date", "Pick a day in the academic year (1 Jun 2026 to 31 Mar 2027)."};
  const Problem taken{"date", "15 Aug 2026 is already a holiday (Independence Day)."};
  const Case cases[] = {
      {"first day of the year",
       std::nullopt,
       "2026-06-01",
       "Start",
       {},
       R"({"date":"2026-06-01","name":"Start","sessions":0})"},
      {"last day of the year",
       std::nullopt,
       "2027-03-31",
       "End",
       {},
       R"({"date":"2027-03-31","name":"End","sessions":0})"},
      {"spaces and one-digit parts",
       std::nullopt,
       " 2026-9-5 ",
       "  Onam   day ",
       {},
       R"({"date":"2026-09-05","name":"Onam day","sessions":0})"},
      {"a day with classes held",
       std::nullopt,
       "2026-10-02",
       "Gandhi Jayanti",
       {},
       R"({"date":"2026-10-02","name":"Gandhi Jayanti","sessions":3})"},
      {"60 characters",
       std::nullopt,
       "2026-11-01",
       std::string(60, 'k'),
       {},
       R"({"date":"2026-11-01","name":")" + std::string(60, 'k') + R"(","sessions":0})"},
      {"61 characters",
       std::nullopt,
       "2026-11-02",
       std::string(61, 'k'),
       {{"name", "Keep the holiday name under 60 characters."}},
       ""},
      {"the day before the year", std::nullopt, "2026-05-31", "Early", {outside}, ""},
      {"the day after the year", std::nullopt, "2027-04-01", "Late", {outside}, ""},
      {"blank date and name",
       std::nullopt,
       "",
       " ",
       {{"date", "Enter the date."}, {"name", "Enter the holiday name."}},
       ""},
      {"not a date", std::nullopt, "15/08/2026", "Day", {{"date", "Enter the date."}}, ""},
      {"a second holiday on a date", std::nullopt, "2026-08-15", "Flag day", {taken}, ""},
      {"moving another holiday onto it", "2026-10-02", "2026-08-15", "Moved", {taken}, ""},
      {"the day's range is checked after the name",
       std::nullopt,
       "2027-04-01",
       "",
       {{"name", "Enter the holiday name."}, outside},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = holidays();
    auto saved = save_holiday(*db_, year_, c.original, c.date, c.holiday);
    if (!c.problems.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), AppError::invalid(c.problems));
      // A rejected save must leave the whole table as it was.
      EXPECT_EQ(holidays(), before);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(commands::to_json(*saved), c.want);
    // holiday_on reads the name back by date, which confirms the stored date is the normalised
    // one.
    EXPECT_EQ(holiday_on(*db_, saved->date).value(), saved->name);
  }
  // The sessions held on the day that became a holiday stay.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE date = '2026-10-02'"), 3);
}

// Both renaming in place and moving log holiday.update with the old date under "was", while a new
// holiday logs holiday.create with "was" null.
TEST_F(HolidayModule, RenameOnItsOwnDayOrMoveToAFreeDay) {
  auto renamed = save_holiday(*db_, year_, "2026-08-15", "2026-08-15", "Swatantrata Diwas");
  ASSERT_TRUE(renamed) << renamed.error().text();
  EXPECT_EQ(last_audit(),
            R"(holiday.update {"date":"2026-08-15","name":"Swatantrata Diwas","was":"2026-08-15"})");

  auto moved = save_holiday(*db_, year_, "2026-08-15", "2026-08-16", "Swatantrata Diwas");
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(holidays(), "2026-08-16 Swatantrata Diwas");
  EXPECT_EQ(last_audit(),
            R"(holiday.update {"date":"2026-08-16","name":"Swatantrata Diwas","was":"2026-08-15"})");

  ASSERT_TRUE(save_holiday(*db_, year_, std::nullopt, "2026-12-25", "Christmas"));
  EXPECT_EQ(last_audit(), R"(holiday.create {"date":"2026-12-25","name":"Christmas","was":null})");
}

// Calling the transaction directly skips validation, so the table's UNIQUE constraint rejects the
// move. The delete of 2026-10-02 that goes with the move is undone, and no audit row is kept.
TEST_F(HolidayModule, MovingOntoATakenDateRollsBackTheRemovalToo) {
  ASSERT_TRUE(db_->exec("INSERT INTO holidays VALUES ('2026-10-02', 'Gandhi Jayanti')"));
  const std::string before = holidays();
  auto saved = tx_save_holiday(*db_, "2026-10-02", "2026-08-15", "Moved");
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text().find("UNIQUE"), std::string::npos) << saved.error().text();
  EXPECT_EQ(holidays(), before);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'holiday.%'"), 0);
}

// Only dates within the year's inclusive bounds are listed, in date order, each with the count of
// sessions held that day.
TEST_F(HolidayModule, ListShowsTheYearsHolidaysInDateOrderWithTheirClasses) {
  ASSERT_TRUE(db_->exec(
      "INSERT INTO holidays VALUES ('2027-01-26', 'Republic Day'), ('2026-10-02', 'Gandhi Jayanti'),"
      "  ('2026-05-31', 'Before'), ('2027-04-01', 'After'), ('2026-06-01', 'First'), ('2027-03-31', "
      "'Last')"));
  EXPECT_EQ(
      commands::to_json(list_holidays(*db_, year_).value()),
      R"([{"date":"2026-06-01","name":"First","sessions":0},{"date":"2026-08-15","name":"Independence Day","sessions":0},)"
      R"({"date":"2026-10-02","name":"Gandhi Jayanti","sessions":3},{"date":"2027-01-26","name":"Republic Day","sessions":0},)"
      R"({"date":"2027-03-31","name":"Last","sessions":0}])");
  // Holidays of other years are not listed but still count as holidays.
  EXPECT_EQ(holiday_on(*db_, "2027-04-01").value(), "After");
  EXPECT_EQ(holiday_on(*db_, "2026-08-16").value(), std::nullopt);
}

// Deleting works for a holiday of any year. A second delete of the same date fails with a message
// instead of succeeding silently. Each successful delete logs the removed name.
TEST_F(HolidayModule, DeleteRemovesOnceWhateverTheYear) {
  ASSERT_TRUE(db_->exec("INSERT INTO holidays VALUES ('2025-08-15', 'Last year')"));
  for (const char* day : {"2026-08-15", "2025-08-15"}) {
    SCOPED_TRACE(day);
    ASSERT_TRUE(tx_delete_holiday(*db_, day));
    auto again = tx_delete_holiday(*db_, day);
    ASSERT_FALSE(again);
    EXPECT_EQ(AppError(again.error()), AppError::failed("That holiday was already removed."));
  }
  EXPECT_EQ(count("SELECT count(*) FROM holidays"), 0);
  EXPECT_EQ(
      text("SELECT group_concat(action || ' ' || detail, '; ') FROM audit_log WHERE action LIKE 'holiday.%'"),
      R"(holiday.delete {"date":"2026-08-15","name":"Independence Day"}; holiday.delete {"date":"2025-08-15","name":"Last year"})");
}

class HolidayCommands : public test::CommandFixture {
 protected:
  // The command clock is set by test::six_utc_on for 2026-06-15, which the list reports as
  // "today".
  HolidayCommands() : CommandFixture(test::six_utc_on(test::day(2026, 6, 15))) {}
};

// Validation problems come back as [field, message] pairs under "invalid". Office staff may read
// the list, which carries the current year. A non-string "original" is refused while the arguments
// are decoded, before any save runs.
TEST_F(HolidayCommands, OwnerKeepsTheListAndOfficeReadsIt) {
  set_up_centre_and_owner();
  EXPECT_EQ(call("holiday_save", R"({"date":"2026-08-15","name":"Independence Day"})"),
            R"({"ok":{"date":"2026-08-15","name":"Independence Day","sessions":0}})");
  EXPECT_EQ(
      call("holiday_save", R"({"original":null,"date":"2026-08-15","name":"Again"})"),
      R"({"err":{"kind":"invalid","problems":[["date","15 Aug 2026 is already a holiday (Independence Day)."]]}})");
  // The audit row records the owner, staff id 1, as the actor.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'holiday.create' AND actor_kind = 'staff' "
                  "AND actor_id = 1"),
            1);

  const std::int64_t clerk = add_office_staff("Binu", "4826");
  set_user(*state_, OfficeUser{clerk, "Binu", AccessRole::Office});
  EXPECT_EQ(
      call("holidays_list"),
      R"({"ok":{"year":{"id":1,"name":"2026–27","startsOn":"2026-06-01","endsOn":"2027-03-31"},"today":"2026-06-15",)"
      R"("holidays":[{"date":"2026-08-15","name":"Independence Day","sessions":0}]}})");

  set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner});
  EXPECT_EQ(call("holiday_delete", R"({"date":"2026-08-15"})"), R"({"ok":null})");
  EXPECT_EQ(call("holiday_delete", R"({"date":"2026-08-15"})"),
            R"({"err":{"kind":"failed","message":"That holiday was already removed."}})");
  EXPECT_EQ(
      call("holiday_save", R"({"original":5,"date":"2026-08-15","name":"X"})"),
      R"({"refused":"invalid args `original` for command `holiday_save`: invalid type: integer `5`, expected a string"})");
}

}  // namespace
}  // namespace quorva
