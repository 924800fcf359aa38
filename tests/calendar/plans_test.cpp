/*
 * Tests instalment plans: how plans::split shares a fee across percentages, how save_plan
 * validates and stores a plan for a year, how delete_plan and list_plans behave, and how a Plan is
 * decoded from command arguments. The split is checked against a JSON case table kept in the test
 * data folder, which the existing comment says the office interface also checks against. The
 * PlanModule fixture starts from the current year's default plans and adds batches on chosen
 * plans, so the checks on batch end dates and batch counts can be driven. stored_parts reads a
 * plan's parts back in sequence order to compare storage before and after.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/plans.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::day;

// The table of cases the office interface's split is checked against as well.
const std::filesystem::path kSplitCases = test::data_folder() / "split_cases.json";

// Parsing without exceptions turns malformed JSON into a discarded value, so the is_array check
// fails instead of throwing.
TEST(PlanSplit, FollowsTheSharedTableOfCases) {
  const auto cases = nlohmann::json::parse(test::read_file(kSplitCases), nullptr, false);
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << kSplitCases;
  for (const auto& c : cases) {
    const auto fee = c.at("fee").get<std::int64_t>();
    SCOPED_TRACE(c.dump());
    std::vector<Part> parts;
    for (const auto& percent : c.at("percents"))
      parts.push_back({.due = "due-" + std::to_string(parts.size()), .percent = percent.get<std::int64_t>()});
    std::vector<std::int64_t> amounts;
    std::int64_t total = 0;
    const auto shares = plans::split(fee, parts);
    ASSERT_EQ(shares.size(), parts.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_EQ(shares[i].due, parts[i].due);
      amounts.push_back(shares[i].amount);
      total += shares[i].amount;
    }
    EXPECT_EQ(amounts, c.at("amounts").get<std::vector<std::int64_t>>());
    // The shares must add up to exactly the fee, so rounding leftovers have to land somewhere in
    // the shares.
    EXPECT_EQ(total, fee);
  }
}

TEST(PlanSplit, NeverGivesANegativeAmount) {
  const std::vector<Part> parts = {{"a", 60}, {"b", 40}};
  // A negative fee is clamped to zero shares, not to negative ones.
  EXPECT_EQ(plans::split(-500, parts), (std::vector<plans::Share>{{"a", 0}, {"b", 0}}));
  EXPECT_TRUE(plans::split(12000, {}).empty());
  // Shares far beyond any fee neither overflow nor go below zero.
  const std::vector<Part> huge = {{"a", 1'000'000'000'000}, {"b", 1}};
  EXPECT_EQ(plans::split(9'000'000'000'000'000'000, huge),
            (std::vector<plans::Share>{{"a", 9'000'000'000'000'000'000}, {"b", 0}}));
}

std::vector<Part> parts_of(std::initializer_list<std::pair<const char*, std::int64_t>> list) {
  std::vector<Part> parts;
  for (const auto& [due, percent] : list)
    parts.push_back({due, percent});
  return parts;
}

// The current year 2026–27 (id 1) with its default plans 1 to 3, and a teacher for batches.
class PlanModule : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    ASSERT_TRUE(current_year(*db_, day(2026, 6, 15)));
    ASSERT_TRUE(db_->exec(
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'per_class', 500)"));
  }
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }
  std::string text(const std::string& sql) { return db_->one_text(sql)->value_or(""); }
  // All batches go in year 1 with the same fee; only the plan and the end date vary, which the
  // due-date check compares against.
  void add_batch(const char* code, std::int64_t plan_id, const char* end_date) {
    ASSERT_TRUE(db_->run(
        "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
        "yearly_fee, plan_id) VALUES (1, ?1, '10', 'Maths', 1, '2026-06-01', ?2, 12000, ?3)",
        code, end_date, plan_id));
  }
  // The inner ORDER BY seq puts the parts in sequence order before group_concat joins them.
  std::string stored_parts(std::int64_t plan_id) {
    return text(
        "SELECT group_concat(due_date || ' ' || percent, ', ') FROM (SELECT * FROM instalment_plan_parts "
        "WHERE plan_id = " +
        std::to_string(plan_id) + " ORDER BY seq)");
  }

  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

// Nothing from these cases is saved, and the counts at the end confirm it. When the part count is
// wrong, only the count is reported. A date that can't be read hides that part's percent problem,
// and blank or unreadable dates are skipped when checking order. Names are compared within the
// year, ignoring case and repeated spaces.
TEST_F(PlanModule, SaveCollectsEveryProblemInOrder) {
  struct Case {
    const char* name;
    Plan plan;
    std::vector<Problem> problems;
  };
  const Problem count_wrong{"parts", "A plan needs 1 to 12 instalments."};
  const Problem bad_percent{"parts.0", "Each instalment must be 1% to 100%."};
  const Problem no_name{"name", "Enter the plan name."};
  const Problem taken{"name", "There is already a plan with this name."};
  std::vector<Part> thirteen;
  // Thirteen days from 1 to 13 June at 10% each: the sum of 130 is not reported, only the count.
  for (unsigned m = 1; m <= 13; ++m)
    thirteen.push_back({date_text(day(2026, 6, m)), 10});
  const Case cases[] = {
      {"13 parts give only the count", {std::nullopt, "Long", thirteen, 0}, {count_wrong}},
      {"no parts give no sum", {std::nullopt, "Empty", {}, 0}, {count_wrong}},
      {"50 and 40",
       {std::nullopt, "Short", parts_of({{"2026-06-15", 50}, {"2026-09-15", 40}}), 0},
       {{"parts", "The instalments add up to 90%. They must add up to 100%."}}},
      {"0 beside 100 keeps the sum quiet",
       {std::nullopt, "Zero", parts_of({{"2026-06-15", 0}, {"2026-09-15", 100}}), 0},
       {bad_percent}},
      {"two parts on one day",
       {std::nullopt, "Same day", parts_of({{"2026-06-15", 50}, {"2026-06-15", 50}}), 0},
       {{"parts.1", "Each due date must come after the one before it."}}},
      {"a blank date is skipped in the order check",
       {std::nullopt, "Gap", parts_of({{"2026-07-01", 30}, {" ", 30}, {"2026-06-15", 40}}), 0},
       {{"parts.1", "Enter the due date."}, {"parts.2", "Each due date must come after the one before it."}}},
      {"a date problem hides the percent problem",
       {std::nullopt, "Both", parts_of({{"2026-02-30", 0}, {"2026-09-15", 100}}), 0},
       {{"parts.0", "Enter the due date."}}},
      {"every field at once, name first",
       {std::nullopt, "   ", parts_of({{"soon", 50}}), 0},
       {no_name,
        {"parts.0", "Enter the due date."},
        {"parts", "The instalments add up to 50%. They must add up to 100%."}}},
      {"61 characters",
       {std::nullopt, std::string(61, 'x'), parts_of({{"2026-06-15", 100}}), 0},
       {{"name", "Keep the plan name under 60 characters."}}},
      {"a name differing only in case",
       {std::nullopt, "3  INSTALMENTS", parts_of({{"2026-06-15", 100}}), 0},
       {taken}},
      {"another plan's name on an edit",
       {1, "full year at admission", parts_of({{"2026-06-15", 100}}), 0},
       {taken}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_plan(*db_, 1, c.plan);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), AppError::invalid(c.problems));
  }
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'plan.%'"), 0);
}

TEST_F(PlanModule, NewPlanIsStoredWithItsDatesAsReadAndTheTextAsSent) {
  // The trailing 7 is the batch count field; the saved plan reports its real count, 0.
  const Plan plan{std::nullopt, "  Term   Plan ", parts_of({{" 2026-07-01 ", 60}, {"2026-8-5", 40}}), 7};
  auto saved = save_plan(*db_, 1, plan);
  ASSERT_TRUE(saved) << saved.error().text();
  // The new id is 4, after the three default plans. The name is collapsed to "Term Plan", and the
  // dates are trimmed and padded.
  EXPECT_EQ(
      commands::to_json(*saved),
      R"({"id":4,"name":"Term Plan","parts":[{"due":"2026-07-01","percent":60},{"due":"2026-08-05","percent":40}],"batches":0})");
  EXPECT_EQ(stored_parts(4), "2026-07-01 60, 2026-08-05 40");
  // The audit detail keeps the name and parts as sent, untrimmed, while the table holds the
  // normalised values.
  EXPECT_EQ(
      text("SELECT action || ' ' || detail FROM audit_log WHERE action LIKE 'plan.%'"),
      R"(plan.create {"name":"Term Plan","parts":[{"due":" 2026-07-01 ","percent":60},{"due":"2026-8-5","percent":40}]})");
}

// All of plan 1's parts are replaced by the new list, and the result counts the one batch on the
// plan.
TEST_F(PlanModule, EditRewritesThePartsAndCountsItsBatches) {
  add_batch("B-10-MAT", 1, "2027-03-31");
  const std::string sixty(60, 'n');
  auto saved = save_plan(*db_, 1, {1, sixty, parts_of({{"2026-06-15", 100}}), 0});
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(commands::to_json(*saved),
            R"({"id":1,"name":")" + sixty + R"(","parts":[{"due":"2026-06-15","percent":100}],"batches":1})");
  EXPECT_EQ(stored_parts(1), "2026-06-15 100");
  EXPECT_EQ(text("SELECT action FROM audit_log WHERE action LIKE 'plan.%'"), "plan.update");
  // Saving a plan under its own name again is no clash.
  auto again = save_plan(*db_, 1, {1, sixty, parts_of({{"2026-06-20", 100}}), 0});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(stored_parts(1), "2026-06-20 100");
}

// Only batches on the plan being edited count. 2027-04-05 is after the two batches ending
// 2027-03-31 but not after B-8-ENG, and the late batches are named in text order of their codes. A
// due date on a batch's end day is allowed.
TEST_F(PlanModule, LastDueDateMayNotFallAfterABatchOnThePlanEnds) {
  add_batch("B-9-SCI", 1, "2027-03-31");
  add_batch("B-10-MAT", 1, "2027-03-31");
  add_batch("B-8-ENG", 1, "2027-06-30");
  add_batch("B-7-HIN", 2, "2026-12-31");  // on another plan
  struct Case {
    const char* name;
    std::optional<std::int64_t> id;
    std::vector<Part> parts;
    std::vector<Problem> problems;
  };
  const Problem too_late{"parts", "The last due date is after these batches end: B-10-MAT, B-9-SCI."};
  const Case cases[] = {
      {"due on the day they end", 1, parts_of({{"2026-06-15", 50}, {"2027-03-31", 50}}), {}},
      {"due after two of them end", 1, parts_of({{"2026-06-15", 50}, {"2027-04-05", 50}}), {too_late}},
      {"the last date that could be read counts",
       1,
       parts_of({{"2027-04-05", 50}, {"", 50}}),
       {{"parts.1", "Enter the due date."}, too_late}},
      {"a new plan has no batches", std::nullopt, parts_of({{"2027-04-05", 100}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = save_plan(*db_, 1, {c.id, c.name, c.parts, 0});
    if (c.problems.empty())
      EXPECT_TRUE(saved) << saved.error().text();
    else
      EXPECT_EQ(saved.error(), AppError::invalid(c.problems));
  }
}

// Archived year 7's plan "Term Plan" does not block "term plan" in year 1. The new id 71 follows
// the existing 70.
TEST_F(PlanModule, NamesAreCheckedWithinTheYearOnly) {
  ASSERT_TRUE(
      db_->exec("INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
                "VALUES (7, '2025–26', '2025-06-01', '2026-03-31', 1);"
                "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (70, 7, 'Term Plan');"
                "INSERT INTO instalment_plan_parts VALUES (70, 1, '2025-06-15', 100);"));
  auto saved = save_plan(*db_, 1, {std::nullopt, "term plan", parts_of({{"2026-06-15", 100}}), 0});
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->id, 71);
  // A plan of an archived year, or one that is gone, can't be saved in this one.
  for (std::int64_t id : {70, 404}) {
    SCOPED_TRACE(id);
    auto edited = save_plan(*db_, 1, {id, "Renamed", parts_of({{"2026-06-15", 100}}), 0});
    EXPECT_EQ(edited.error(), AppError::failed("That plan no longer exists."));
  }
  EXPECT_EQ(stored_parts(70), "2025-06-15 100");
  EXPECT_EQ(text("SELECT name FROM instalment_plans WHERE id = 70"), "Term Plan");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'plan.update'"), 0);
}

TEST_F(PlanModule, FailedWriteLeavesThePlanAsItWas) {
  // The temporary trigger aborts only the second part's insert, after the rename and the first
  // part have been written.
  ASSERT_TRUE(
      db_->exec("CREATE TEMP TRIGGER no_second BEFORE INSERT ON instalment_plan_parts WHEN NEW.seq = 2 "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  const std::string before = stored_parts(2);
  auto saved = save_plan(*db_, 1, {2, "Renamed", parts_of({{"2026-06-15", 50}, {"2026-09-15", 50}}), 0});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().is_invalid());
  EXPECT_NE(saved.error().message().find("disk full"), std::string::npos) << saved.error().message();
  // The old parts, the old name and the missing audit row all show that the rename and the part
  // writes were rolled back together.
  EXPECT_EQ(stored_parts(2), before);
  EXPECT_EQ(text("SELECT name FROM instalment_plans WHERE id = 2"), "3 instalments");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'plan.%'"), 0);
}

// Even a batch marked inactive keeps its plan in use. The count is given in the message.
TEST_F(PlanModule, DeleteRefusesAPlanInUseOfAnyBatch) {
  add_batch("B-10-MAT", 1, "2027-03-31");
  ASSERT_TRUE(db_->exec("UPDATE batches SET active = 0"));
  EXPECT_EQ(delete_plan(*db_, 1).error(),
            AppError::failed("1 batch(es) use this plan. Move them to another plan first."));
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans WHERE id = 1"), 1);

  ASSERT_TRUE(delete_plan(*db_, 2));
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans WHERE id = 2"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plan_parts WHERE plan_id = 2"), 0);
  // A plan that is already gone still answers success, with its row in the log.
  ASSERT_TRUE(delete_plan(*db_, 404));
  EXPECT_EQ(
      text("SELECT group_concat(action || ' ' || detail, '; ') FROM audit_log WHERE action LIKE 'plan.%'"),
      "plan.delete 2; plan.delete 404");
  // After the deletes, plans 1 and 3 remain; plan 1 still has its four 25% parts and one batch.
  EXPECT_EQ(
      commands::to_json(list_plans(*db_, 1).value()),
      R"([{"id":1,"name":"4 instalments","parts":[{"due":"2026-06-15","percent":25},{"due":"2026-09-15","percent":25},)"
      R"({"due":"2026-12-05","percent":25},{"due":"2027-02-05","percent":25}],"batches":1},)"
      R"({"id":3,"name":"Full year at admission","parts":[{"due":"2026-06-01","percent":100}],"batches":0}])");
}

// A plan decodes from an object or from a positional array, and parts may also be [due, percent]
// pairs. Refusals carry the decoder's message unchanged.
TEST(PlanRecords, ArgumentNeedsItsNameAndPartsAndWholePercents) {
  struct Case {
    const char* name;
    const char* json;
    std::string refusal;  // empty: decoded
  };
  const Case cases[] = {
      {"id, batches and unknown keys may be left out",
       R"({"name":"A","parts":[{"due":"2026-06-15","percent":100}],"x":1})", ""},
      {"null id is a new plan", R"({"id":null,"name":"A","parts":[]})", ""},
      {"as an array", R"([null,"A",[["2026-06-15",100]]])", ""},
      {"percent with a fraction", R"({"name":"A","parts":[{"due":"2026-06-15","percent":50.5}]})",
       "invalid type: floating point `50.5`, expected i64"},
      {"part without its due date", R"({"name":"A","parts":[{"percent":100}]})", "missing field `due`"},
      {"part without its percent", R"({"name":"A","parts":[{"due":"2026-06-15"}]})",
       "missing field `percent`"},
      {"no parts", R"({"name":"A"})", "missing field `parts`"},
      {"no name", R"({"parts":[]})", "missing field `name`"},
      {"parts that are no list", R"({"name":"A","parts":{}})", "invalid type: a map, expected a sequence"},
      {"a name twice", R"({"name":"A","name":"B","parts":[]})", "duplicate field `name`"},
      {"short array", R"([null,"A"])", "invalid length 2, expected struct Plan with 4 elements"},
      {"a part as a number", R"({"name":"A","parts":[5]})",
       "invalid type: integer `5`, expected struct Part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = decode_plan(args::parse_payload(c.json).root);
    if (c.refusal.empty())
      EXPECT_TRUE(plan) << plan.error();
    else
      EXPECT_EQ(plan.error(), c.refusal);
  }
  // An id and a batch count supplied in the input survive decoding as they were given.
  EXPECT_EQ(commands::to_json(*decode_plan(
                args::parse_payload(R"({"id":4,"name":"A","parts":[["2026-06-15",100]],"batches":9})").root)),
            R"({"id":4,"name":"A","parts":[{"due":"2026-06-15","percent":100}],"batches":9})");
}

class PlanCommands : public test::CommandFixture {
 protected:
  PlanCommands() : CommandFixture(test::six_utc_on(day(2026, 6, 15))) {}
};

// The plan is wrapped under a "plan" key. A name clash comes back as an invalid problem, while a
// fractional percent is refused during argument decoding, before save_plan runs.
TEST_F(PlanCommands, OwnerSavesAndDeletesInTheCurrentYear) {
  set_up_centre_and_owner();
  EXPECT_EQ(
      call(
          "plan_save",
          R"({"plan":{"id":null,"name":"Two terms","parts":[{"due":"2026-06-15","percent":50},{"due":"2026-10-15","percent":50}]}})"),
      R"({"ok":{"id":4,"name":"Two terms","parts":[{"due":"2026-06-15","percent":50},{"due":"2026-10-15","percent":50}],"batches":0}})");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'plan.create' AND actor_kind = 'staff' AND "
                  "actor_id = 1"),
            1);
  EXPECT_EQ(
      call("plan_save", R"({"plan":{"name":"two TERMS","parts":[{"due":"2026-06-15","percent":100}]}})"),
      R"({"err":{"kind":"invalid","problems":[["name","There is already a plan with this name."]]}})");
  EXPECT_EQ(
      call("plan_save", R"({"plan":{"name":"A","parts":[{"due":"2026-06-15","percent":99.5}]}})"),
      R"({"refused":"invalid args `plan` for command `plan_save`: invalid type: floating point `99.5`, expected i64"})");
  EXPECT_EQ(call("plan_delete", R"({"id":4})"), R"({"ok":null})");
  EXPECT_EQ(count("SELECT count(*) FROM instalment_plans WHERE id = 4"), 0);
}

}  // namespace
}  // namespace quorva
