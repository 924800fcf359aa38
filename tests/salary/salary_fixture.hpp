/*
 * A test base that gives each salary test its own database file in a temporary folder, plus
 * helpers that insert teachers, staff, subjects, class sessions, unpaid leave, advances and
 * payment rows. SetUp opens the database and turns foreign keys off, so sessions can be stored
 * under batch ids that point at nothing; every helper needs SetUp to have run first. The teacher
 * and staff helpers return the new row id, which the other helpers take as the person, paired with
 * a Kind. A failed insert records a failed expectation instead of stopping the test.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/dates.hpp"
#include "salary/salary.hpp"
#include "store/db.hpp"
#include "support/test_support.hpp"

namespace quorva::test {

// A database holding only what pay reads. Classes are stored straight into sessions (their batches are
// not what pay is about), so the fixture turns the foreign keys off.
class SalaryDb : public ::testing::Test {
 protected:
  // The file lives in the fixture's own TempDir; ASSERT ends SetUp at once if the database won't
  // open, so no helper runs against a null pointer.
  void SetUp() override {
    db_ = open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    // Without this, the session helper's made-up batch ids would be rejected by the batches
    // foreign key.
    ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = OFF"));
  }
  db::Db& db() { return *db_; }
  // A query that yields no value counts as -1, which no real count can equal.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }

  // The rate goes into pay_rate whatever the pay type; active defaults to on, and false stores
  // someone who has left.
  std::int64_t teacher(const std::string& name, const std::string& pay_type, std::int64_t rate,
                       bool active = true) {
    EXPECT_TRUE(db_->run("INSERT INTO teachers (name, pay_type, pay_rate, active) VALUES (?1, ?2, ?3, ?4)",
                         name, pay_type, rate, active));
    return db_->last_insert_rowid();
  }
  // Every staff row gets the office access role. A nullopt title stores NULL, which the salary
  // line shows as the default staff title, while an empty string is stored and shown as it is.
  std::int64_t staff(const std::string& name, std::int64_t salary,
                     std::optional<std::string> title = std::nullopt, bool active = true) {
    EXPECT_TRUE(
        db_->run("INSERT INTO staff (name, job_title, access_role, monthly_salary, active) "
                 "VALUES (?1, ?2, 'office', ?3, ?4)",
                 name, title, salary, active));
    return db_->last_insert_rowid();
  }
  void subject(std::int64_t teacher_id, const std::string& name) {
    EXPECT_TRUE(
        db_->run("INSERT INTO teacher_subjects (teacher_id, subject) VALUES (?1, ?2)", teacher_id, name));
  }
  // Each call takes a new batch id from ++batch_, so no two sessions share a batch; saved_at
  // reuses the date (?3). The default 16:00 to 17:00 is one 60-minute class.
  void session(std::int64_t teacher_id, const std::string& date, const std::string& start = "16:00",
               const std::string& end = "17:00") {
    EXPECT_TRUE(
        db_->run("INSERT INTO sessions (batch_id, teacher_id, date, start_time, end_time, saved_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?3)",
                 ++batch_, teacher_id, date, start, end));
  }
  // person_column(kind) names the teacher or staff column, so one helper serves both kinds; a
  // teacher and a staff member with the same id stay apart.
  void leave(Kind kind, std::int64_t id, const std::string& date) {
    EXPECT_TRUE(db_->run(std::string("INSERT INTO unpaid_leave (") + std::string(person_column(kind)) +
                             ", date) VALUES (?1, ?2)",
                         id, date));
  }
  void advance(Kind kind, std::int64_t id, std::int64_t amount, const std::string& date) {
    EXPECT_TRUE(db_->run(std::string("INSERT INTO salary_advances (") + std::string(person_column(kind)) +
                             ", amount, given_on) VALUES (?1, ?2, ?3)",
                         id, amount, date));
  }
  // net is stored as gross minus advances. paid_at defaults to a fixed moment, meaning a paid row;
  // nullopt stores a row that is not marked paid.
  void payment(Kind kind, std::int64_t id, const std::string& month, std::int64_t gross,
               std::int64_t advances, std::optional<std::string> paid_at = "2026-01-01T10:00:00") {
    EXPECT_TRUE(db_->run(std::string("INSERT INTO salary_payments (") + std::string(person_column(kind)) +
                             ", month, gross, advances, net, paid_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         id, month, gross, advances, gross - advances, paid_at));
  }

  TempDir dir_;
  std::unique_ptr<db::Db> db_;
  // Starts at 0, so the first session gets batch 1.
  std::int64_t batch_ = 0;
};

}  // namespace quorva::test
