/*
 * Tests the dashboard command and the functions it is built from, on a centre fixed at noon on 9
 * December 2026. The fixture seeds a teacher, batches of the current and an archived year,
 * sessions today and yesterday, absences and two payments; dashboard_as signs in as the owner or
 * an office clerk and calls the command. The tests check field order, which money and backup
 * figures office staff may see, how absences are listed and ordered, that one date flows through
 * every part, locked PINs, waiting phones, the backup summary, and that a database error anywhere
 * fails the whole command without leaving a transaction open.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup/destinations.hpp"
#include "base/dates.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/dashboard_records.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// Wednesday 9 December 2026 at noon; the dashboard's today.
constexpr std::string_view kDashboardToday = "2026-12-09";

class Dashboard : public test::CommandFixture {
 protected:
  // Fixing the moment makes today_date() equal kDashboardToday.
  Dashboard() : CommandFixture(read_moment("2026-12-09T12:00:00").value()) {}
  void SetUp() override {
    CommandFixture::SetUp();
    set_up_centre_and_owner();
    clerk_ = add_office_staff("Binu", "4826");
    // The current year's id is spliced into the inserts below, so the seeded batches and payments
    // belong to it.
    year_ = current_year(db(), today_date()).value();
    // Two classes of this year today (9:00 and 16:00), one of an archived year at 9:00, and one
    // class yesterday. Anu is absent from both of this year's classes, Devi (lower-case) from the
    // morning one, Zara (who has left) from the archived year's class.
    ASSERT_TRUE(db().exec(
        "INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'monthly', 20000);"
        "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (50, " +
        std::to_string(year_.id) +
        ", 'Once');"
        "INSERT INTO instalment_plan_parts VALUES (50, 1, '2026-07-01', 100);"
        "INSERT INTO academic_years (id, name, starts_on, ends_on, archived) "
        "VALUES (90, '2020\u201321', '2020-06-01', '2021-03-31', 1);"
        "INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (90, 90, 'Old');"
        "INSERT INTO batches (id, academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
        "yearly_fee, plan_id) VALUES "
        "(1, " +
        std::to_string(year_.id) +
        ", 'B-10M', '10', 'Maths', 1, '2026-06-01', '2027-03-31', 12000, 50),"
        "(2, " +
        std::to_string(year_.id) +
        ", 'B-9S', '9', 'Science', 1, '2026-06-01', '2027-03-31', 9000, 50),"
        "(3, 90, 'A-OLD', '10', 'Maths', 1, '2020-06-01', '2021-03-31', 9000, 90);"
        "INSERT INTO students (id, name, class, parent_name, parent_phone, msg_lang, admission_date, active) "
        "VALUES (1, 'Anu', '10', 'Ravi', '9847000001', 'en', '2026-06-01', 1),"
        "(2, 'devi', '9', NULL, NULL, NULL, '2026-06-01', 1),"
        "(3, 'Zara', '10', 'Sara', '9847000003', 'ml', '2020-06-01', 0);"
        "INSERT INTO batch_students VALUES (1, 1, 12000, '2026-06-01', NULL), (2, 2, 9000, '2026-06-01', "
        "NULL);"
        "INSERT INTO sessions (id, batch_id, teacher_id, date, start_time, end_time, saved_at) VALUES "
        "(1, 1, 1, '2026-12-09', '16:00', '17:00', '2026-12-09T17:00:00'),"
        "(2, 2, 1, '2026-12-09', '09:00', '10:00', '2026-12-09T10:00:00'),"
        "(3, 3, 1, '2026-12-09', '09:00', '10:00', '2026-12-09T10:00:00'),"
        "(4, 1, 1, '2026-12-08', '16:00', '17:00', '2026-12-08T17:00:00');"
        "INSERT INTO student_attendance VALUES (1, 1, 0), (1, 2, 1), (2, 2, 0), (2, 1, 0), (3, 3, 0), (4, 2, "
        "0);"));
    // Paid today and earlier this year; Anu is behind, with an instalment due in July.
    ASSERT_TRUE(db().run(
        "INSERT INTO payments (student_id, academic_year_id, amount, mode, receipt_no, paid_at, taken_by) "
        "VALUES (2, ?1, 9000, 'cash', 'R-1', '2026-07-01T10:00:00', 1), (1, ?1, 1500, 'upi', 'R-2', ?2, 1)",
        year_.id, std::string(kDashboardToday) + "T09:30:00"));
  }

  // Owner calls run as staff id 1 and office calls as the clerk; an error answer gives a null JSON
  // after a failed expectation.
  nlohmann::json dashboard_as(AccessRole role) {
    set_user(*state_, OfficeUser{role == AccessRole::Owner ? 1 : clerk_, "x", role});
    const nlohmann::json answer = nlohmann::json::parse(call("dashboard"));
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.value("ok", nlohmann::json());
  }

  std::int64_t clerk_ = 0;
  Year year_;
};

TEST_F(Dashboard, AnswersEveryFieldInOrder) {
  // ordered_json keeps members in the order they were written, where plain json would sort them,
  // so the key order can be checked.
  const auto answer = nlohmann::ordered_json::parse(call("dashboard"))["ok"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items())
    keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"day", "absent", "activity", "collectedYear", "overdueAmount",
                                      "salaryDue", "salaryUnpaid", "collectedToday", "paymentsToday",
                                      "studentsBehind", "phonesWaiting", "pinsLocked", "backup", "network"}));
  EXPECT_EQ(answer["day"]["date"], kDashboardToday);
  EXPECT_EQ(answer["day"]["classes"].size(), 3u);
  // Index 1 is Anu's 09:00 absence in B-9S, after Zara's A-OLD row.
  EXPECT_EQ(answer["absent"][1].dump(),
            R"({"studentId":1,"name":"Anu","class":"10","parentName":"Ravi","parentPhone":"9847000001",)"
            R"("msgLang":"en","batchId":2,"batchCode":"B-9S","startTime":"09:00"})");
}

TEST_F(Dashboard, OfficeStaffGetZerosAndNoBackupBesideTodaysRealFigures) {
  const nlohmann::json owner = dashboard_as(AccessRole::Owner);
  const nlohmann::json office = dashboard_as(AccessRole::Office);
  // 9000 from devi plus 1500 from Anu. Anu's 12000 fee falls due in full on 1 July, so 12000 -
  // 1500 = 10500 is overdue and one student is behind.
  EXPECT_EQ(owner["collectedYear"], 10500);
  EXPECT_EQ(owner["overdueAmount"], 10500);
  // Meera's monthly 20000, with one teacher not yet paid.
  EXPECT_EQ(owner["salaryDue"], 20000);
  EXPECT_EQ(owner["salaryUnpaid"], 1);
  EXPECT_TRUE(owner["backup"].is_object());
  for (const char* hidden : {"collectedYear", "overdueAmount", "salaryDue", "salaryUnpaid"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(office[hidden], 0);
  }
  EXPECT_TRUE(office["backup"].is_null());
  for (const char* shared :
       {"collectedToday", "paymentsToday", "studentsBehind", "day", "absent", "pinsLocked"}) {
    SCOPED_TRACE(shared);
    EXPECT_EQ(office[shared], owner[shared]);
  }
  EXPECT_EQ(office["collectedToday"], 1500);
  EXPECT_EQ(office["paymentsToday"], 1);
  EXPECT_EQ(office["studentsBehind"], 1);
}

TEST_F(Dashboard, AbsencesOfTheDayByStartTimeCodeAndNameWithoutFilters) {
  const auto rows = absent_today(db(), today_date()).value();
  std::vector<std::string> seen;
  for (const AbsentRow& row : rows)
    seen.push_back(row.start_time + " " + row.batch_code + " " + row.name);
  // Ordered by start time, then batch code, then name; Zara's archived batch and inactive status
  // do not filter her out.
  EXPECT_EQ(seen, (std::vector<std::string>{"09:00 A-OLD Zara", "09:00 B-9S Anu", "09:00 B-9S devi",
                                            "16:00 B-10M Anu"}));
  // devi's NULL parent and language come back as empty optionals.
  EXPECT_EQ(rows[2].parent_name, std::nullopt);
  EXPECT_EQ(rows[2].msg_lang, std::nullopt);
}

TEST_F(Dashboard, EveryPartUsesTheOneDateItIsGiven) {
  const Date yesterday = read_date("2026-12-08").value();
  // Only session 4 falls on yesterday, so devi is the single absence, and today's 1500 payment is
  // not counted.
  const auto got = dashboard_of(db(), *platform_, state_->data_dir, Viewer::Owner, yesterday).value();
  EXPECT_EQ(got.day.date, "2026-12-08");
  ASSERT_EQ(got.absent.size(), 1u);
  EXPECT_EQ(got.absent[0].name, "devi");
  EXPECT_EQ(got.collected_today, 0);
}

TEST_F(Dashboard, LockedPinsOfActivePeopleTeachersFirst) {
  ASSERT_TRUE(db().exec(
      "INSERT INTO teachers (name, pay_type, pay_rate, locked_at, active) VALUES "
      "('Zeno', 'monthly', 1, '2026-12-01T10:00:00', 1), ('Gone', 'monthly', 1, '2026-12-01T10:00:00', 0);"
      "INSERT INTO staff (name, access_role, locked_at, active) VALUES "
      "('Aaron', 'office', '2026-12-02T10:00:00', 1), ('Left', 'office', '2026-12-02T10:00:00', 0);"));
  // Only active people are listed, teachers before staff, so Zeno comes before Aaron.
  EXPECT_EQ(locked_pins(db()).value(), (std::vector<std::string>{"Zeno", "Aaron"}));
  EXPECT_EQ(dashboard_as(AccessRole::Office)["pinsLocked"], nlohmann::json({"Zeno", "Aaron"}));
}

TEST_F(Dashboard, PhonesWaitingCountsThePendingOnes) {
  ASSERT_TRUE(
      db().exec("INSERT INTO teacher_devices (teacher_id, token_hash, status, created_at) VALUES "
                "(1, 'a', 'pending', '2026-12-01T09:00:00'), (1, 'b', 'pending', '2026-12-01T09:00:00'),"
                "(1, 'c', 'approved', '2026-12-01T09:00:00'), (1, 'd', 'rejected', '2026-12-01T09:00:00');"));
  // Only the two pending devices are counted.
  EXPECT_EQ(dashboard_as(AccessRole::Office)["phonesWaiting"], 2);
}

TEST_F(Dashboard, BackupStateIsWorkedOutFromTheDestinations) {
  const std::filesystem::path drive = dir_ / "drive";
  const std::filesystem::path this_pc = state_->data_dir / kThisPcFolder;
  const std::string drive_folder = path_text(backup_folder_in("Bright Future", drive));
  const auto save_state = [&](const BackupState& stored) {
    ASSERT_TRUE(save_backup_state(state_->data_dir, stored).has_value());
  };
  ASSERT_TRUE(save_backup_config(state_->data_dir, {drive.string()}).has_value());
  // The drive failed at its last try, after a success that no longer counts.
  save_state({{drive_folder, Last{"2026-12-09T10:00:00", std::nullopt, std::nullopt, "The drive is full."}},
              {path_text(this_pc), Last{"2026-12-08T22:00:00", "h", "f", std::nullopt}}});
  EXPECT_EQ(dashboard_as(AccessRole::Owner)["backup"],
            nlohmann::json::parse(R"({"hasPassword":false,"lastAt":"2026-12-08T22:00:00","failing":[")" +
                                  path_text(drive) + R"("],"driveFound":true})"));

  // A state file that cannot be read counts as no state: no last backup and nothing failing.
  test::write_file(state_->data_dir / kBackupStateFile, "{\"damaged");
  EXPECT_EQ(dashboard_as(AccessRole::Owner)["backup"],
            nlohmann::json::parse(R"({"hasPassword":false,"lastAt":null,"failing":[],"driveFound":true})"));

  // With the config gone no drive is set up, so driveFound is false; setting a password through
  // the command turns hasPassword on.
  std::filesystem::remove(state_->data_dir / kBackupConfigFile);
  ASSERT_EQ(call("backup_password", R"({"current":null,"password":"eight chars","again":"eight chars"})"),
            R"({"ok":null})");
  EXPECT_EQ(dashboard_as(AccessRole::Owner)["backup"],
            nlohmann::json::parse(R"({"hasPassword":true,"lastAt":null,"failing":[],"driveFound":false})"));
}

TEST(LastBackupAt, TheNewestSuccessOnly) {
  const auto destination = [](std::optional<std::string> at, std::optional<std::string> error) {
    return Destination{
        BackupPlace::ThisPc, "r", "f", {}, Last{std::move(at), std::nullopt, std::nullopt, std::move(error)}};
  };
  // No destinations means no last backup.
  EXPECT_EQ(last_backup_at({}), std::nullopt);
  const std::vector<Destination> list = {
      destination("2026-12-09T09:00:00", std::nullopt), destination("2026-12-09T23:00:00", "failed"),
      destination(std::nullopt, std::nullopt), destination("2026-12-09T10:00:00", std::nullopt)};
  EXPECT_EQ(last_backup_at(list), "2026-12-09T10:00:00");
}

TEST_F(Dashboard, ADatabaseErrorInAnyStepFailsTheWholeCommand) {
  struct Case {
    const char* table;
    bool office_fails;
  };
  // Office staff get salary figures as zeros, so a missing salary_payments table only fails the
  // owner.
  const Case cases[] = {
      {"academic_years", true},   {"sessions", true},        {"payments", true},
      {"salary_payments", false}, {"teacher_devices", true}, {"audit_log", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(db().exec(std::string("ALTER TABLE ") + c.table + " RENAME TO gone"));
    set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner});
    // Compares only the start of the error answer, since the message text depends on the failing
    // query.
    EXPECT_EQ(call("dashboard").substr(0, 26), R"({"err":{"kind":"failed","m)");
    // A failed step must not leave a transaction open for the next call.
    EXPECT_FALSE(db().in_transaction());
    set_user(*state_, OfficeUser{clerk_, "Binu", AccessRole::Office});
    EXPECT_EQ(call("dashboard").substr(0, 6), c.office_fails ? R"({"err")" : R"({"ok":)");
    // Renaming back restores the table so each case breaks only its own one.
    ASSERT_TRUE(db().exec(std::string("ALTER TABLE gone RENAME TO ") + c.table));
  }
  // With nobody signed in the command answers the signed-out error before any read.
  set_user(*state_, std::nullopt);
  EXPECT_EQ(call("dashboard"),
            R"({"err":{"kind":"failed","message":"You have been signed out. Please sign in again."}})");
}

}  // namespace
}  // namespace quorva
