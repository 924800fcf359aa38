/*
 * Tests the student records layer against a temporary SQLite database: field validation and the
 * cleaned values it stores, the batch, discount and duplicate rules, membership join and leave
 * dates, audit rows, the single search query, and the four JSON commands the Students screen
 * calls. StudentRecords seeds an academic year, a teacher and plans, and adds batches and students
 * straight into the tables, bypassing validation. Tests then call validate_student, save_student,
 * get_student, set_student_active or list_students, and check the results with SQL. StudentSearch
 * adds a fixed set of students for list queries. StudentCommands goes through the command layer
 * with a test clock, logged in as office staff or as the owner.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "people/student_records.hpp"
#include "people/students.hpp"
#include "support/command_fixture.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::day;
using test::repeat;

// Passed as "today" to validation and saving unless a test gives another day; admission and end
// dates in the cases are measured from it.
constexpr Date kToday = day(2026, 7, 15);

// A student that passes every rule.
StudentInput anu() {
  // Fields not set here (address, blood group, own mobile, language, discount, batches, id) keep
  // their defaults, so each case changes only the field it tests.
  StudentInput in;
  in.name = "Anu";
  in.class_name = "10";
  in.parent_name = "Ravi";
  in.parent_phone = "9847012345";
  // Inside the current year and before kToday, so neither the year nor the future-date limit
  // refuses it.
  in.admission_date = "2026-06-10";
  return in;
}

// Defaults describe a running batch of the current year, class 10 Maths at ₹3000, with no seat
// limit. Only the code has no default, so each test names its own batch.
struct BatchForStudents {
  std::string code;
  std::int64_t fee = 3000;
  std::string end = "2027-03-31";
  // nullopt is bound as NULL, which the batch rule treats as unlimited: batches added without a
  // capacity never report "full".
  std::optional<std::int64_t> capacity = std::nullopt;
  std::int64_t year = 1;
  bool active = true;
  std::string class_name = "10";
  std::string subject = "Maths";
  // With no label, the batch name is built from class and subject alone, as in "Class 10 · Maths"
  // in the get test.
  std::optional<std::string> label = std::nullopt;
};

// A database with the current year 1 (and an earlier year 2), one teacher and a plan in each year.
class StudentRecords : public ::testing::Test {
 protected:
  // Year 2 is not current and ends before kToday, so its batches count as another year's. Each
  // plan id equals its year id, which add_batch relies on.
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
    run("INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES "
        "(1, '2026-27', '2026-06-01', '2027-03-31', 1), (2, '2025-26', '2025-06-01', '2026-03-31', 0)");
    run("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'monthly', 0)");
    run("INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Full'), (2, 2, 'Full')");
  }

  // An ASSERT in a helper returns only from the helper, so a failed statement marks the test
  // failed but the caller goes on.
  void run(const std::string& sql) { ASSERT_TRUE(db_->exec(sql)) << sql; }
  // A SQL NULL comes back as "NULL" and a failed query as "error: ...", so both show up in the
  // EXPECT_EQ that compares the text instead of stopping the test.
  std::string text(const std::string& sql) {
    auto r = db_->one_text(sql);
    return r ? r->value_or("NULL") : "error: " + r.error().text();
  }
  // Gives -1 when the single value is NULL.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }

  // The start date is fixed in the previous year, so every batch has started by kToday and only
  // its end date decides whether it is running.
  std::int64_t add_batch(const BatchForStudents& b) {
    // ?1 is bound twice, once as the year and once as plan_id; this works only because plan 1
    // belongs to year 1 and plan 2 to year 2.
    EXPECT_TRUE(
        db_->run("INSERT INTO batches (academic_year_id, code, class, subject, label, teacher_id, capacity, "
                 "start_date, "
                 "end_date, yearly_fee, plan_id, active) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, '2025-06-01', "
                 "?7, ?8, ?1, ?9)",
                 b.year, b.code, b.class_name, b.subject, b.label, b.capacity, b.end, b.fee, b.active));
    return db_->last_insert_rowid();
  }
  // A student stored directly, in the given batches at their fee.
  std::int64_t add_student(const std::string& name, const std::string& phone, bool active = true,
                           std::vector<std::int64_t> batches = {}) {
    // Written straight to the table, so no validation runs and no audit row is made. The admission
    // date is 2026-06-01 for everyone.
    EXPECT_TRUE(
        db_->run("INSERT INTO students (name, class, parent_name, parent_phone, admission_date, active) "
                 "VALUES (?1, '10', 'Parent', ?2, '2026-06-01', ?3)",
                 name, phone, active));
    const std::int64_t id = db_->last_insert_rowid();
    // Each membership copies the batch's yearly_fee as it is now. If a batch id does not exist,
    // the SELECT gives no row and nothing is inserted.
    for (std::int64_t batch : batches)
      EXPECT_TRUE(
          db_->run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on) "
                   "SELECT id, ?2, yearly_fee, '2026-06-01' FROM batches WHERE id = ?1",
                   batch, id));
    return id;
  }

  // Returns the saved student or the error, unchanged, so tests can check either.
  std::expected<Student, AppError> save(const StudentInput& in, Date today = kToday) {
    return save_student(*db_, 1, in, today);
  }
  // Empty means validation passed. Any refusal that is not of the invalid kind fails the EXPECT,
  // so a database error cannot pass for a rule.
  std::vector<Problem> problems(const StudentInput& in) {
    auto r = validate_student(*db_, 1, in, kToday);
    if (r) return {};
    EXPECT_TRUE(r.error().is_invalid()) << r.error().text();
    return r.error().problems();
  }
  // "batch:fee:joined:left" for each membership of the student, by batch.
  std::string memberships(std::int64_t student) {
    // For batch 3 joined at ₹3000 on 2026-06-10 and still a member, gives "3:3000:2026-06-10:-".
    // With no rows, group_concat is NULL, so the result is "NULL".
    return text(
        "SELECT group_concat(x, ' ') FROM (SELECT batch_id || ':' || fee || ':' || joined_on || ':' || "
        "ifnull(left_on, '-') AS x FROM batch_students WHERE student_id = " +
        std::to_string(student) + " ORDER BY batch_id)");
  }

  // Declared before db_, so it is destroyed after it: members are destroyed in reverse order, and
  // the connection closes before dir_ goes.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

// Each case starts from anu(), changes one field and expects exactly the listed problems. Lengths
// count characters, not bytes: 40 + 1 squashed blank + 39 is 80 and passes, while 40 + 1 + 40 is
// 81 and is refused, although 81 characters take 243 bytes. The address 150 + newline + 150 is
// 301. From 2026-07-15, 2026-09-13 is 60 days ahead (31 to 08-15, then 29 more) and is accepted,
// and 09-14 is refused.
TEST_F(StudentRecords, FieldRules) {
  struct Case {
    const char* name;
    std::function<void(StudentInput&)> change;
    std::vector<Problem> problems;  // none: accepted
  };
  const std::string ma = "അ";  // one character, three bytes
  const Case cases[] = {
      {"blank name", [](StudentInput& s) { s.name = "   "; }, {{"name", "Enter the student's name."}}},
      {"name of 80 Malayalam characters after squashing",
       [&](StudentInput& s) { s.name = repeat(ma, 40) + "   " + repeat(ma, 39); },
       {}},
      {"name of 81 Malayalam characters after squashing",
       [&](StudentInput& s) { s.name = repeat(ma, 40) + "   " + repeat(ma, 40); },
       {{"name", "Keep the student's name under 80 characters."}}},
      {"class of 20 characters", [&](StudentInput& s) { s.class_name = repeat(ma, 20); }, {}},
      {"class of 21 characters",
       [&](StudentInput& s) { s.class_name = repeat(ma, 21); },
       {{"class", "Keep the class under 20 characters."}}},
      {"blank class", [](StudentInput& s) { s.class_name = ""; }, {{"class", "Enter the class."}}},
      {"address of 301 characters",
       [&](StudentInput& s) { s.address = repeat("a", 150) + "\n" + repeat("b", 150); },
       {{"address", "Keep the address under 300 characters."}}},
      {"blood group A1",
       [](StudentInput& s) { s.blood_group = "A1"; },
       {{"bloodGroup", "Choose a blood group from the list, or leave it blank."}}},
      {"blood group AB",
       [](StudentInput& s) { s.blood_group = "AB"; },
       {{"bloodGroup", "Choose a blood group from the list, or leave it blank."}}},
      {"own mobile of five digits",
       [](StudentInput& s) { s.mobile = "12345"; },
       {{"mobile", "Enter a 10-digit mobile number, e.g. 98765 43210."}}},
      {"blank own mobile", [](StudentInput& s) { s.mobile = "  "; }, {}},
      {"blank parent's name",
       [](StudentInput& s) { s.parent_name = ""; },
       {{"parentName", "Enter the parent's or guardian's name."}}},
      {"parent's name of 81 characters",
       [&](StudentInput& s) { s.parent_name = repeat(ma, 81); },
       {{"parentName", "Keep the parent's or guardian's name under 80 characters."}}},
      {"blank parent's phone",
       [](StudentInput& s) { s.parent_phone = " "; },
       {{"parentPhone", "Enter a mobile number."}}},
      {"parent's phone starting with 5",
       [](StudentInput& s) { s.parent_phone = "5847012345"; },
       {{"parentPhone", "Enter a 10-digit mobile number, e.g. 98765 43210."}}},
      {"admission 60 days ahead", [](StudentInput& s) { s.admission_date = "2026-09-13"; }, {}},
      {"admission 61 days ahead",
       [](StudentInput& s) { s.admission_date = "2026-09-14"; },
       {{"admissionDate", "The admission date is too far in the future."}}},
      {"admission long ago", [](StudentInput& s) { s.admission_date = "1990-01-01"; }, {}},
      {"30 February",
       [](StudentInput& s) { s.admission_date = "2026-02-30"; },
       {{"admissionDate", "Enter the admission date."}}},
      {"DD/MM/YYYY",
       [](StudentInput& s) { s.admission_date = "10/06/2026"; },
       {{"admissionDate", "Enter the admission date."}}},
      {"blank admission",
       [](StudentInput& s) { s.admission_date = ""; },
       {{"admissionDate", "Enter the admission date."}}},
      {"msgLang in capitals",
       [](StudentInput& s) { s.msg_lang = "ML"; },
       {{"msgLang", "Choose Malayalam, English or Hindi."}}},
      {"msgLang with a blank in front",
       [](StudentInput& s) { s.msg_lang = " ml"; },
       {{"msgLang", "Choose Malayalam, English or Hindi."}}},
      {"discount -1 gets no yearly-total message",
       [](StudentInput& s) { s.discount = -1; },
       {{"discount", "Enter the discount (₹0 to ₹10,00,000)."}}},
      {"discount 1000001",
       [](StudentInput& s) { s.discount = 1000001; },
       {{"discount", "Enter the discount (₹0 to ₹10,00,000)."}}},
      {"discount with no batch",
       [](StudentInput& s) { s.discount = 1; },
       {{"discount", "The discount can't be more than the yearly fee."}}},
  };
  // SCOPED_TRACE adds the case name to any failure message inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudentInput in = anu();
    c.change(in);
    EXPECT_EQ(problems(in), c.problems);
  }
}

// Each case saves anu() with one change and reads the stored column back. ifnull turns a stored
// NULL into "NULL", so a blank field stored as NULL is told apart from an empty string.
TEST_F(StudentRecords, CleanedValuesAreStored) {
  struct Case {
    const char* name;
    std::function<void(StudentInput&)> change;
    const char* column;
    const char* stored;
  };
  const Case cases[] = {
      {"blood group ab+ with blanks", [](StudentInput& s) { s.blood_group = " ab+ "; }, "blood_group", "AB+"},
      {"blank blood group", [](StudentInput& s) { s.blood_group = "  "; }, "blood_group", "NULL"},
      {"empty msgLang", [](StudentInput& s) { s.msg_lang = ""; }, "msg_lang", "NULL"},
      {"msgLang hi", [](StudentInput& s) { s.msg_lang = "hi"; }, "msg_lang", "hi"},
      {"parent's phone with +91", [](StudentInput& s) { s.parent_phone = "+91 98470-12345"; }, "parent_phone",
       "9847012345"},
      {"parent's phone with a 0", [](StudentInput& s) { s.parent_phone = "09847012345"; }, "parent_phone",
       "9847012345"},
      {"own mobile", [](StudentInput& s) { s.mobile = "(98470) 55555"; }, "mobile", "9847055555"},
      {"name squashed", [](StudentInput& s) { s.name = "  Anu \t K  "; }, "name", "Anu K"},
      {"address lines trimmed", [](StudentInput& s) { s.address = " Rose Villa \r\n\n  Kochi  "; }, "address",
       "Rose Villa\nKochi"},
      {"admission date trimmed and padded", [](StudentInput& s) { s.admission_date = " 2026-6-1 "; },
       "admission_date", "2026-06-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing students keeps the single-row SELECT on the row just saved, and stops the duplicate
    // rule refusing anu() a second time.
    run("DELETE FROM students");
    StudentInput in = anu();
    c.change(in);
    auto saved = save(in);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(text(std::string("SELECT ifnull(") + c.column + ", 'NULL') FROM students"), c.stored);
  }
}

// Starts from an empty StudentInput, so name, class, parent and phone are blank too. Problems come
// in field order, with one entry per field. The discount of -5 gets only the range message and not
// the yearly-total one, and the two bad batch ids give one batchIds message.
TEST_F(StudentRecords, EveryProblemIsCollectedInOrderAndTheFirstPerFieldWins) {
  const std::int64_t ended = add_batch({.code = "M10", .end = "2026-07-14"});
  // Only one batch exists, so this id matches none; being higher than ended, it is not the one
  // reported.
  const std::int64_t gone = ended + 10;
  StudentInput in;
  in.blood_group = "Z";
  in.mobile = "123";
  in.admission_date = "tomorrow";
  in.msg_lang = "fr";
  in.discount = -5;
  in.batch_ids = {gone, ended};
  EXPECT_EQ(problems(in), (std::vector<Problem>{
                              {"name", "Enter the student's name."},
                              {"class", "Enter the class."},
                              {"bloodGroup", "Choose a blood group from the list, or leave it blank."},
                              {"mobile", "Enter a 10-digit mobile number, e.g. 98765 43210."},
                              {"parentName", "Enter the parent's or guardian's name."},
                              {"parentPhone", "Enter a mobile number."},
                              {"admissionDate", "Enter the admission date."},
                              {"msgLang", "Choose Malayalam, English or Hindi."},
                              {"discount", "Enter the discount (₹0 to ₹10,00,000)."},
                              {"batchIds", "M10 has ended. Choose a running or upcoming batch."},
                          }));
  // Validation alone writes nothing.
  EXPECT_EQ(count("SELECT count(*) FROM students"), 0);
}

// Each case adds its own batch with the given number of active members, then asks whether anu()
// may join. End dates are inclusive: a batch ending today is accepted, one that ended yesterday is
// not. A batch of another year and an inactive batch are both reported as no longer existing.
TEST_F(StudentRecords, BatchRule) {
  struct Case {
    const char* name;
    BatchForStudents batch;
    int members;          // active students in it now
    const char* problem;  // nullptr: accepted
  };
  const Case cases[] = {
      {"ended yesterday",
       {.code = "E1", .end = "2026-07-14"},
       0,
       "E1 has ended. Choose a running or upcoming batch."},
      {"last day today", {.code = "E2", .end = "2026-07-15"}, 0, nullptr},
      {"full", {.code = "F1", .capacity = 2}, 2, "F1 is full (2 students)."},
      {"one seat left", {.code = "F2", .capacity = 3}, 2, nullptr},
      {"another year's batch",
       {.code = "Y2", .end = "2026-03-31", .year = 2},
       0,
       "One of the chosen batches no longer exists."},
      {"batch no longer active",
       {.code = "X1", .active = false},
       0,
       "One of the chosen batches no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t batch = add_batch(c.batch);
    for (int i = 0; i < c.members; ++i)
      add_student("Member " + std::to_string(i) + c.batch.code, "98470000" + std::to_string(10 + i), true,
                  {batch});
    StudentInput in = anu();
    in.batch_ids = {batch};
    if (c.problem)
      EXPECT_EQ(problems(in), (std::vector<Problem>{{"batchIds", c.problem}}));
    else
      EXPECT_EQ(problems(in), std::vector<Problem>{});
  }
  StudentInput in = anu();
  // No batch has this id.
  in.batch_ids = {9999};
  EXPECT_EQ(problems(in),
            (std::vector<Problem>{{"batchIds", "One of the chosen batches no longer exists."}}));
}

// The only member has left the centre, so the single seat counts as free.
TEST_F(StudentRecords, MembersWhoLeftTheCentreDoNotFillABatch) {
  const std::int64_t batch = add_batch({.code = "F1", .capacity = 1});
  add_student("Left", "9847000001", false, {batch});
  StudentInput in = anu();
  in.batch_ids = {batch};
  EXPECT_TRUE(save(in));
}

// The stored student is already in an ended batch and in a batch whose one seat she holds. Saving
// with both still chosen keeps both memberships, with their ₹3000 fee and 2026-06-01 joining date.
// Once she has left them, choosing the ended batch again is checked as a new join and refused.
TEST_F(StudentRecords, ExistingMembersKeepEndedAndFullBatchesButReturnsAreTested) {
  const std::int64_t ended = add_batch({.code = "E1", .end = "2026-07-14"});
  const std::int64_t full = add_batch({.code = "F1", .capacity = 1});
  StudentInput in = anu();
  in.id = add_student("Anu", "9847012345", true, {ended, full});
  in.batch_ids = {ended, full};
  ASSERT_TRUE(save(in));
  EXPECT_EQ(memberships(*in.id),
            std::to_string(ended) + ":3000:2026-06-01:- " + std::to_string(full) + ":3000:2026-06-01:-");

  in.batch_ids = {};  // leaves both
  ASSERT_TRUE(save(in));
  in.batch_ids = {ended};
  EXPECT_EQ(problems(in),
            (std::vector<Problem>{{"batchIds", "E1 has ended. Choose a running or upcoming batch."}}));
}

// The ids are sent highest first, but A1, the lower id, is the one named.
TEST_F(StudentRecords, OnlyTheLowestFailingBatchIsReported) {
  const std::int64_t first = add_batch({.code = "A1", .end = "2026-07-01"});
  const std::int64_t second = add_batch({.code = "B1", .end = "2026-07-01"});
  StudentInput in = anu();
  in.batch_ids = {second, first};
  EXPECT_EQ(problems(in),
            (std::vector<Problem>{{"batchIds", "A1 has ended. Choose a running or upcoming batch."}}));
}

// Total for a new student is 3000 + 2000 = 5000, so 5000 passes and 5001 is refused.
TEST_F(StudentRecords, DiscountIsMeasuredAgainstTheYearlyTotal) {
  const std::int64_t maths = add_batch({.code = "M", .fee = 3000});
  const std::int64_t physics = add_batch({.code = "P", .fee = 2000});
  struct Case {
    const char* name;
    std::int64_t discount;
    bool accepted;
  };
  // The cases are a braced list of Case values, which the range-for walks as an initializer_list.
  for (const Case& c : {Case{"equal to the total", 5000, true}, Case{"one rupee more", 5001, false}}) {
    SCOPED_TRACE(c.name);
    StudentInput in = anu();
    in.batch_ids = {maths, physics};
    in.discount = c.discount;
    EXPECT_EQ(problems(in).empty(), c.accepted);
  }

  // A member keeps the fee of joining: the total counts that, not the batch's fee now.
  StudentInput in = anu();
  // Editing her own record, so the same name and number are not a duplicate.
  in.id = add_student("Anu", "9847012345", true, {maths});
  // The batch fee now is 9000, but her membership stores 3000, so a discount of 3001 is refused.
  run("UPDATE batches SET yearly_fee = 9000 WHERE code = 'M'");
  in.batch_ids = {maths};
  in.discount = 3001;
  EXPECT_EQ(problems(in),
            (std::vector<Problem>{{"discount", "The discount can't be more than the yearly fee."}}));
}

// The repeated id gives one membership. A new student joins on her admission date. Leaving sets
// left_on to the save's today. Rejoining clears left_on but keeps the first fee of 3000 and the
// first joining date, not the later 4500 or 2026-09-01.
TEST_F(StudentRecords, MembershipLifecycleKeepsTheFirstFeeAndJoiningDate) {
  const std::int64_t maths = add_batch({.code = "M", .fee = 3000});
  StudentInput in = anu();
  in.admission_date = "2026-06-10";
  // The repeated id tests that duplicates in batch_ids collapse.
  in.batch_ids = {maths, maths};
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error().text();
  in.id = saved->id;
  const std::string m = std::to_string(maths);
  EXPECT_EQ(memberships(*in.id), m + ":3000:2026-06-10:-");  // a new student joins on the admission date

  run("UPDATE batches SET yearly_fee = 4500");
  in.batch_ids = {};
  ASSERT_TRUE(save(in, day(2026, 8, 1)));
  EXPECT_EQ(memberships(*in.id), m + ":3000:2026-06-10:2026-08-01");

  in.batch_ids = {maths};
  ASSERT_TRUE(save(in, day(2026, 9, 1)));
  EXPECT_EQ(memberships(*in.id), m + ":3000:2026-06-10:-");
}

// The stored student was admitted 2026-06-01, before kToday, so the batch she joins now gets
// joined_on 2026-07-15. Her admission then moves to 2026-08-20, after today, and the newly joined
// batch takes that date, while maths keeps its first date.
TEST_F(StudentRecords, ExistingStudentsJoinNewBatchesTodayOrOnALaterAdmission) {
  const std::int64_t maths = add_batch({.code = "M"});
  const std::int64_t physics = add_batch({.code = "P"});
  StudentInput in = anu();
  in.id = add_student("Anu", "9847012345");
  in.batch_ids = {maths};
  ASSERT_TRUE(save(in));
  in.admission_date = "2026-08-20";
  in.batch_ids = {maths, physics};
  ASSERT_TRUE(save(in));
  EXPECT_EQ(memberships(*in.id),
            std::to_string(maths) + ":3000:2026-07-15:- " + std::to_string(physics) + ":3000:2026-08-20:-");
}

// The year-2 membership is not in batch_ids but stays, with no leaving date. The saved student's
// batch list holds only current-year batches, so it has just M.
TEST_F(StudentRecords, OtherYearsMembershipsAreUntouched) {
  const std::int64_t old = add_batch({.code = "OLD", .end = "2026-03-31", .year = 2});
  const std::int64_t maths = add_batch({.code = "M"});
  StudentInput in = anu();
  in.id = add_student("Anu", "9847012345", true, {old});
  in.batch_ids = {maths};
  auto saved = save(in);
  ASSERT_TRUE(saved);
  EXPECT_EQ(memberships(*in.id),
            std::to_string(old) + ":3000:2026-06-01:- " + std::to_string(maths) + ":3000:2026-07-15:-");
  ASSERT_EQ(saved->batches.size(), 1u);
  EXPECT_EQ(saved->batches[0].code, "M");
}

// Three ids with a repeat give two rows. The single audit row holds a JSON detail with the batch
// ids sorted and de-duplicated, the squashed name, class and discount, keys in alphabetical order.
// The actor kind is "system" and the entity is NULL. A second save with the id set is logged as an
// update.
TEST_F(StudentRecords, SaveWritesOneAuditRowWithSortedBatches) {
  const std::int64_t a = add_batch({.code = "A"});
  const std::int64_t b = add_batch({.code = "B"});
  StudentInput in = anu();
  in.name = " അനു  K ";
  in.batch_ids = {b, a, b};
  in.discount = 100;
  auto saved = save(in);
  ASSERT_TRUE(saved);
  EXPECT_EQ(count("SELECT count(*) FROM batch_students"), 2);
  const std::string batches = "[" + std::to_string(a) + "," + std::to_string(b) + "]";
  EXPECT_EQ(
      text(
          "SELECT action || ' ' || actor_kind || ' ' || ifnull(entity, '-') || ' ' || detail FROM audit_log"),
      "student.create system - {\"batches\":" + batches +
          ",\"class\":\"10\",\"discount\":100,\"name\":\"അനു K\"}");
  in.id = saved->id;
  ASSERT_TRUE(save(in));
  EXPECT_EQ(text("SELECT group_concat(action, ' ') FROM audit_log"), "student.create student.update");
}

// The stored "ANU" has anu()'s parent number. Names match whatever their case, and numbers are
// compared after cleaning, so "+91 98470 12345" also matches. Editing that same record is exempt.
// A number that fails its own rule gets only that problem and no duplicate check.
TEST_F(StudentRecords, DuplicateRule) {
  const std::int64_t other = add_student("ANU", "9847012345");
  struct Case {
    const char* name;
    std::function<void(StudentInput&)> change;
    std::vector<Problem> problems;
  };
  const Case cases[] = {
      {"same name in another case, same number",
       [](StudentInput&) {},
       {{"name", "A student with this name and parent's number is already on record."}}},
      {"same number written with +91",
       [](StudentInput& s) { s.parent_phone = "+91 98470 12345"; },
       {{"name", "A student with this name and parent's number is already on record."}}},
      {"the same student edited", [&](StudentInput& s) { s.id = other; }, {}},
      {"another parent's number", [](StudentInput& s) { s.parent_phone = "9847012346"; }, {}},
      {"invalid number: no duplicate test",
       [](StudentInput& s) { s.parent_phone = "98470 1234x"; },
       {{"parentPhone", "Enter a 10-digit mobile number, e.g. 98765 43210."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StudentInput in = anu();
    c.change(in);
    EXPECT_EQ(problems(in), c.problems);
  }
  // Once every stored student has left, the same name and number are accepted.
  run("UPDATE students SET active = 0");
  EXPECT_EQ(problems(anu()), std::vector<Problem>{});  // one who left is no duplicate
}

// Links put the centre's code in front of the parent's number, so +91 is only dropped where that code is 91.
TEST_F(StudentRecords, ParentsNumberWithIndiasCodeIsRefusedUnderTheCentresOther) {
  // The same input is refused under a +1 centre and accepted once the code is 91, when it is
  // stored without the prefix.
  StudentInput in = anu();
  in.parent_phone = "+91 98470 12345";
  run("UPDATE settings SET value = '+1' WHERE key = 'whatsapp.country_code'");
  EXPECT_EQ(problems(in),
            (std::vector<Problem>{{"parentPhone",
                                   "This number starts with +91, but this centre's WhatsApp chats open "
                                   "only numbers under +1, so this number can't be messaged from here."}}));
  run("UPDATE settings SET value = '91' WHERE key = 'whatsapp.country_code'");
  auto saved = save(in);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->parent_phone, "9847012345");
}

// India's code dialled from abroad is India's code, on a new student and on an edit alike.
TEST_F(StudentRecords, ParentsNumberWithIndiasCodeDialledFromAbroad) {
  // Binu's stored number stays the only one while every form is refused under +1, both for a new
  // student and for an edit of Binu.
  const std::int64_t binu = add_student("Binu", "9847000000");
  const auto with_number = [&](std::optional<std::int64_t> id, std::string name, const std::string& phone) {
    StudentInput in = anu();
    in.id = id;
    in.name = std::move(name);
    in.parent_phone = phone;
    return in;
  };
  const auto parents_numbers = [&] {
    return text(
        "SELECT group_concat(parent_phone, ' ') FROM (SELECT parent_phone FROM students ORDER BY id)");
  };

  run("UPDATE settings SET value = '+1' WHERE key = 'whatsapp.country_code'");
  const std::vector<Problem> refused = {{"parentPhone", test::india_code_refusal("1")}};
  for (const std::string& form : test::kIndiaCodeForms) {
    SCOPED_TRACE(form + " under +1");
    // Both the new student and the edit must be refused with the same single problem.
    for (const StudentInput& in : {with_number(std::nullopt, "Anu", form), with_number(binu, "Binu", form)}) {
      auto saved = save(in);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().problems(), refused);
    }
  }
  EXPECT_EQ(parents_numbers(), "9847000000");

  run("UPDATE settings SET value = '91' WHERE key = 'whatsapp.country_code'");
  // Each form saves a new student named "Anu 1", "Anu 2" and so on. The distinct names keep the
  // duplicate rule from refusing the same number again.
  int added = 0;
  for (const std::string& form : test::kIndiaCodeForms) {
    SCOPED_TRACE(form + " under +91");
    auto saved = save(with_number(std::nullopt, "Anu " + std::to_string(++added), form));
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->parent_phone, "9847012345");
    // Binu's number is reset before each edit, so every edit really changes it to the cleaned
    // form.
    run("UPDATE students SET parent_phone = '9847000000' WHERE id = " + std::to_string(binu));
    auto edited = save(with_number(binu, "Binu", form));
    ASSERT_TRUE(edited) << edited.error().text();
    EXPECT_EQ(edited->parent_phone, "9847012345");
  }
  // Six rows by id: Binu first, then one new Anu per form, all holding the cleaned number.
  EXPECT_EQ(parents_numbers(), test::repeat("9847012345 ", 5) + "9847012345");
}

// Validation passes, including the batch, but the update finds no student 42. Nothing is written:
// no student, no membership and no audit row.
TEST_F(StudentRecords, UpdateOfAnUnknownIdWritesNothing) {
  StudentInput in = anu();
  in.id = 42;
  in.batch_ids = {add_batch({.code = "M"})};
  auto saved = save(in);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), AppError::failed("That student no longer exists."));
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM students) + (SELECT count(*) FROM batch_students) + "
                  "(SELECT count(*) FROM audit_log)"),
            0);
}

// Anu is in B, A and C this year and in a year-2 batch. A is then marked as left. Memberships
// still held come before the left one, and the year-2 batch is absent. The yearly fee is 2000 +
// 500 = 2500.
TEST_F(StudentRecords, GetListsCurrentBatchesFirstAndFloorsTheYearlyFee) {
  const std::int64_t b = add_batch({.code = "B", .fee = 2000, .class_name = "10", .subject = "Maths"});
  const std::int64_t a = add_batch(
      {.code = "A", .fee = 1000, .class_name = "Plus One", .subject = "Physics", .label = "Weekend"});
  const std::int64_t c = add_batch({.code = "C", .fee = 500});
  const std::int64_t old = add_batch({.code = "0", .end = "2026-03-31", .year = 2});
  const std::int64_t id = add_student("Anu", "9847012345", true, {a, b, c, old});
  run("UPDATE batch_students SET left_on = '2026-07-01' WHERE batch_id = " + std::to_string(a));

  auto student = get_student(*db_, id, 1);
  ASSERT_TRUE(student);
  std::vector<std::string> order;
  for (const auto& batch : student->batches)
    order.push_back(batch.code + " " + batch.name + " " + batch.left_on.value_or("-"));
  EXPECT_EQ(order, (std::vector<std::string>{"B Class 10 · Maths -", "C Class 10 · Maths -",
                                             "A Plus One · Physics · Weekend 2026-07-01"}));
  EXPECT_EQ(student->yearly_fee, 2500);  // the left batch's fee is not added

  run("UPDATE students SET discount = 2600");
  // The discount of 2600 is more than 2500, so the fee is floored at 0 and not -100.
  EXPECT_EQ(get_student(*db_, id, 1)->yearly_fee, 0);
  // No student has the next id.
  EXPECT_EQ(get_student(*db_, id + 1, 1).error(), AppError::failed("That student no longer exists."));
}

// Each call writes an audit row, even when nothing changes: a second deactivation on a later day
// moves left_on to 2026-07-20, and a second reactivation is logged again. The detail holds the
// student id and the entity is NULL. Memberships keep their own left_on through all of this. An
// unknown id fails and writes no row, so the total stays 4.
TEST_F(StudentRecords, SetActiveMarksLeavingAndReturnWithAnAuditRowEach) {
  const std::int64_t maths = add_batch({.code = "M"});
  const std::int64_t id = add_student("Anu", "9847012345", true, {maths});
  auto left = set_student_active(*db_, id, false, 1, kToday);
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->active);
  EXPECT_EQ(left->left_on, "2026-07-15");
  ASSERT_TRUE(set_student_active(*db_, id, false, 1, day(2026, 7, 20)));
  EXPECT_EQ(text("SELECT left_on FROM students"), "2026-07-20");

  auto back = set_student_active(*db_, id, true, 1, kToday);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->active);
  EXPECT_EQ(back->left_on, std::nullopt);
  ASSERT_EQ(back->batches.size(), 1u);  // memberships are untouched
  EXPECT_EQ(back->batches[0].left_on, std::nullopt);
  ASSERT_TRUE(set_student_active(*db_, id, true, 1, kToday));

  const std::string n = std::to_string(id);
  EXPECT_EQ(
      text("SELECT group_concat(action || ' ' || detail || ' ' || ifnull(entity, '-'), ', ') FROM audit_log"),
      "student.deactivate " + n + " -, student.deactivate " + n + " -, student.reactivate " + n +
          " -, student.reactivate " + n + " -");

  EXPECT_EQ(set_student_active(*db_, 999, false, 1, kToday).error(),
            AppError::failed("That student no longer exists."));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 4);
}

// A filter that makes the connection refuse to read one column, so a chosen query fails.
int deny_column(void* column, int action, const char* table, const char* name, const char*, const char*) {
  if (action != SQLITE_READ || table == nullptr || name == nullptr) return SQLITE_OK;
  return std::string(table) + "." + name == static_cast<const char*>(column) ? SQLITE_DENY : SQLITE_OK;
}

// The read-back after the write is made to fail. The save must then return a failure that is not
// of the invalid kind and leave no student and no audit row, so the write was rolled back. A retry
// without the filter then stores exactly one student.
TEST_F(StudentRecords, AFailedReadBackUndoesTheSaveSoARetryMakesNoDuplicate) {
  StudentInput in = anu();
  in.batch_ids = {add_batch({.code = "M"})};
  // Static storage keeps the text alive for as long as the authorizer holds the pointer.
  static const char kLabel[] = "batches.label";  // read only by the read-back
  sqlite3_set_authorizer(db_->raw(), deny_column, const_cast<char*>(kLabel));
  auto failed = save(in);
  // Removed before any assertion, so the checking queries can read freely and a failed ASSERT
  // cannot leave the filter in place.
  sqlite3_set_authorizer(db_->raw(), nullptr, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().is_invalid());
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM students) + (SELECT count(*) FROM audit_log)"), 0);

  ASSERT_TRUE(save(in));
  EXPECT_EQ(count("SELECT count(*) FROM students"), 1);
}

// The list is read by one query; these rows show its search, filters and order.
class StudentSearch : public StudentRecords {
 protected:
  void SetUp() override {
    StudentRecords::SetUp();
    maths_ = add_batch({.code = "M10"});
    bio_ = add_batch({.code = "B10"});
    const std::int64_t old = add_batch({.code = "OLD", .end = "2026-03-31", .year = 2});
    const std::int64_t left_batch = add_batch({.code = "L10"});
    add_student("anu", "9847011111", true, {maths_, bio_, old, left_batch});
    run("UPDATE batch_students SET left_on = '2026-07-01' WHERE batch_id = " + std::to_string(left_batch));
    add_student("Binu 10% off", "9847022222", true, {maths_});
    add_student("Chinnu_x 10", "9847033333");
    add_student("Devu\\D", "9847044444");
    add_student("Ajay", "9847055555", false, {maths_});
    run("UPDATE students SET parent_name = 'Rajan', mobile = '9000012345' WHERE name = 'Chinnu_x 10'");
    run("UPDATE students SET class = '9' WHERE name = 'Devu\\D'");
  }
  // Returns the names in the order the query gives them.
  std::vector<std::string> names(StudentQuery query) {
    auto rows = list_students(*db_, 1, query);
    EXPECT_TRUE(rows) << rows.error().text();
    std::vector<std::string> out;
    for (const auto& row : *rows)
      out.push_back(row.name);
    return out;
  }
  std::int64_t maths_ = 0;
  std::int64_t bio_ = 0;
};

// Text matches names in any case, parent names and, from three digits on, the digits of either
// number; blanks and dashes are ignored. "98470 1-1111" becomes 9847011111. Two digits such as
// "10" match names only. "Rajan 9000012345" matches by its number. The class filter compares
// exactly, so "9 " finds nothing. Those who left are listed only on request, and then after the
// rest.
TEST_F(StudentSearch, TextClassAndBatchFilters) {
  using Names = std::vector<std::string>;
  const Names active = {"anu", "Binu 10% off", "Chinnu_x 10", "Devu\\D"};
  struct Case {
    const char* name;
    StudentQuery query;
    Names expected;
  };
  const Case cases[] = {
      {"no text", {}, active},
      {"blank text", {.text = "   "}, active},
      {"name in another case, trimmed", {.text = " ANU "}, {"anu"}},
      {"parent's name", {.text = "raj"}, {"Chinnu_x 10"}},
      {"10% is literal", {.text = "10%"}, {"Binu 10% off"}},
      {"% alone is literal", {.text = "%"}, {"Binu 10% off"}},
      {"_ is literal", {.text = "_"}, {"Chinnu_x 10"}},
      {"\\ is literal", {.text = "\\"}, {"Devu\\D"}},
      {"five digits of a parent's number", {.text = "22222"}, {"Binu 10% off"}},
      {"digits of the student's own number", {.text = "00123"}, {"Chinnu_x 10"}},
      {"digits typed with spaces and dashes", {.text = "98470 1-1111"}, {"anu"}},
      {"three digits are enough", {.text = "444"}, {"Devu\\D"}},
      {"two digits look at names only", {.text = "10"}, {"Binu 10% off", "Chinnu_x 10"}},
      {"two digits of a number match nothing", {.text = "11"}, {}},
      {"name and number together match by number alone", {.text = "Rajan 9000012345"}, {"Chinnu_x 10"}},
      // LIKE would read the pattern only up to a NUL; the NUL is left out instead.
      {"a NUL before the text", {.text = std::string("\0zzz", 4)}, {}},
      {"a NUL inside a name", {.text = std::string("an\0u", 4)}, {"anu"}},
      {"class", {.class_name = "9"}, {"Devu\\D"}},
      {"empty class", {.class_name = ""}, active},
      {"class with a trailing blank", {.class_name = "9 "}, {}},
      {"batch now", {.batch_id = bio_}, {"anu"}},
      {"with those who left, after the rest",
       {.include_inactive = true},
       {"anu", "Binu 10% off", "Chinnu_x 10", "Devu\\D", "Ajay"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(c.query), c.expected);
  }
}

// Only Anu's current-year batches she still belongs to appear, sorted by code: B10 before M10,
// although M10 was added first.
TEST_F(StudentSearch, RowsCarryTheCurrentYearsBatchCodesInOrder) {
  auto rows = list_students(*db_, 1, {.include_inactive = true});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[0].batch_codes, (std::vector<std::string>{"B10", "M10"}));  // not OLD, not the left L10
  EXPECT_EQ((*rows)[2].batch_codes, std::vector<std::string>{});
  EXPECT_EQ((*rows)[4].name, "Ajay");
  EXPECT_FALSE((*rows)[4].active);
  JsonWriter out;
  // The JSON shape of one list row, with camelCase keys.
  write_json(out, (*rows)[0]);
  EXPECT_EQ(
      out.take(),
      R"({"id":1,"name":"anu","class":"10","parentName":"Parent","parentPhone":"9847011111","batchCodes":["B10","M10"],"active":true})");
}

// The four commands as the Students screen calls them.
class StudentCommands : public test::CommandFixture {
 protected:
  // The clock is set before the base SetUp runs, so anything made there sees the test time.
  // TearDown clears it so later tests do not inherit it.
  void SetUp() override {
    set_test_clock(1784089800);  // 2026-07-15 10:00 in Kochi
    test::CommandFixture::SetUp();
    set_up_centre_and_owner();
    clerk_ = add_office_staff("Binu", "4826");
  }
  void TearDown() override {
    set_test_clock(std::nullopt);
    test::CommandFixture::TearDown();
  }
  // Switches the logged-in user; later commands run with this role.
  void as_office() { set_user(*state_, OfficeUser{clerk_, "Binu", AccessRole::Office}); }
  void as_owner() { set_user(*state_, OfficeUser{1, "Asha", AccessRole::Owner}); }
  // Wraps the given JSON as the "student" argument of student_save.
  std::string save(const std::string& student) {
    return call("student_save", R"({"student":)" + student + "}");
  }
  std::int64_t clerk_ = 0;
};

// The exact refusal an office user gets when a discount would be given or changed.
constexpr const char* kOwnerOnly =
    R"({"err":{"kind":"invalid","problems":[["discount","Only the owner can give or change a discount."]]}})";

// Student 100 is stored with a ₹500 discount. An office user may save a new student without a
// discount and may send an existing one's stored discount back unchanged. Giving a discount or
// changing the stored one is refused. The owner may do all four.
TEST_F(StudentCommands, OnlyOwnersGiveOrChangeDiscounts) {
  ASSERT_TRUE(
      db().run("INSERT INTO teachers (id, name, pay_type, pay_rate) VALUES (1, 'Meera', 'monthly', 0)"));
  EXPECT_EQ(call("students_list", R"({"query":{}})"), R"({"ok":[]})");  // makes the current year
  // One year exists at this point, so one batch is made, spanning that year; it gets id 1, which
  // base refers to.
  ASSERT_TRUE(db().run(
      "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
      "yearly_fee, plan_id) SELECT id, 'M', '10', 'Maths', 1, starts_on, ends_on, 3000, "
      "(SELECT min(id) FROM instalment_plans) FROM academic_years"));
  const std::string base = R"("class":"10","parentName":"Ravi","admissionDate":"2026-06-01","batchIds":[1])";
  struct Case {
    const char* name;
    std::string student;
    bool office_allowed;
  };
  const Case cases[] = {
      {"new with no discount", R"({"name":"Anu","parentPhone":"9847000001",)" + base + "}", true},
      {"new with a discount", R"({"name":"Bala","parentPhone":"9847000002","discount":500,)" + base + "}",
       false},
      {"edit sending the stored discount back",
       R"({"id":100,"name":"Chinnu","parentPhone":"9847000003","discount":500,)" + base + "}", true},
      {"edit dropping the stored discount",
       R"({"id":100,"name":"Chinnu","parentPhone":"9847000003","discount":0,)" + base + "}", false},
  };
  // Removes any student the office or owner save created, so the next save of the same name and
  // number is not refused as a duplicate. Student 100 stays.
  const char* kForgetOthers =
      "DELETE FROM batch_students WHERE student_id <> 100; DELETE FROM students WHERE id <> 100";
  ASSERT_TRUE(
      db().run("INSERT INTO students (id, name, class, parent_phone, admission_date, discount) "
               "VALUES (100, 'Chinnu', '10', '9847000003', '2026-06-01', 500)"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    as_office();
    const std::string answer = save(c.student);
    if (c.office_allowed)
      EXPECT_EQ(answer.substr(0, 6), R"({"ok":)");
    else
      EXPECT_EQ(answer, kOwnerOnly);
    ASSERT_TRUE(db().exec(kForgetOthers));
    as_owner();
    EXPECT_EQ(save(c.student).substr(0, 6), R"({"ok":)");
    ASSERT_TRUE(db().exec(kForgetOthers));
    // The owner's save in the last case sets the stored discount to 0, so it is put back to 500
    // for the checks that follow.
    ASSERT_TRUE(db().exec("UPDATE students SET discount = 500"));
  }
  as_office();
  // A blank name and no other fields still get the owner-only refusal, so the discount rule runs
  // before validation.
  EXPECT_EQ(save(R"({"name":"","discount":500})"), kOwnerOnly);  // before any other rule
  // Only student 100 is left.
  EXPECT_EQ(count("SELECT count(*) FROM students"), 1);
}

// The stored discount must be read to decide whether an office user changes it. When that read
// fails, the save ends with a database error and the stored 500 is untouched.
TEST_F(StudentCommands, AFailedReadOfTheStoredDiscountFailsTheSave) {
  ASSERT_TRUE(
      db().run("INSERT INTO students (id, name, class, parent_phone, admission_date, discount) "
               "VALUES (7, 'Anu', '10', '9847000003', '2026-06-01', 500)"));
  as_office();
  EXPECT_EQ(call("students_list", R"({"query":{}})").substr(0, 6), R"({"ok":)");
  static const char kDiscount[] = "students.discount";
  sqlite3_set_authorizer(db().raw(), deny_column, const_cast<char*>(kDiscount));
  // A blank name too: had the failed read counted as 0, the save would have gone on to validation.
  const std::string answer = save(R"({"id":7,"name":"","discount":0})");
  sqlite3_set_authorizer(db().raw(), nullptr, nullptr);
  EXPECT_EQ(answer.rfind(R"({"err":{"kind":"failed","message":"database error: )", 0), 0u) << answer;
  EXPECT_EQ(count("SELECT discount FROM students WHERE id = 7"), 500);
}

// The current year is created on the first command, even one that is refused. The answer carries
// the cleaned student: the name trimmed, O+ in capitals and the number cleaned. The unknown key is
// ignored. The leaving date comes from the test clock.
TEST_F(StudentCommands, SaveAnswersTheStudentAndMakesTheYearEvenWhenRefused) {
  EXPECT_EQ(count("SELECT count(*) FROM academic_years"), 0);
  EXPECT_EQ(save(R"({"name":""})").rfind(R"({"err":{"kind":"invalid")", 0), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM academic_years"), 1);
  EXPECT_EQ(
      save(
          R"({"name":" Anu ","class":"10","address":null,"bloodGroup":"o+","parentName":"Ravi","parentPhone":"98470 00001","admissionDate":"2026-06-01","msgLang":"en","unknown":[1]})"),
      R"({"ok":{"id":1,"name":"Anu","class":"10","address":null,"bloodGroup":"O+","mobile":null,"parentName":"Ravi","parentPhone":"9847000001","admissionDate":"2026-06-01","discount":0,"msgLang":"en","active":true,"leftOn":null,"batches":[],"yearlyFee":0}})");
  EXPECT_EQ(call("student_get", R"({"id":1})").substr(0, 20), R"({"ok":{"id":1,"name")");
  EXPECT_NE(call("student_set_active", R"({"id":1,"active":false})")
                .find(R"("active":false,"leftOn":"2026-07-15")"),
            std::string::npos);
  EXPECT_EQ(call("students_list", R"({"query":{"includeInactive":false}})"), R"({"ok":[]})");
}

// An array fills fields in declared order, and missing ones at the end take their defaults. More
// than 12 values, a repeated key, nulls where a string or integer is needed, fractions, a non-list
// for batchIds and a bare string are each refused before any rule runs, with the decoder's message
// after the fixed prefix.
TEST_F(StudentCommands, StudentInputAlsoArrivesAsAnArray) {
  const std::string refusal = "{\"refused\":\"invalid args `student` for command `student_save`: ";
  struct Case {
    const char* name;
    const char* student;
    std::string answer_start;
  };
  const Case cases[] = {
      {"array in declared order, the end missing",
       R"([null,"Anu","10",null,"b-",null,"Ravi","9847000001","2026-06-01"])",
       R"({"ok":{"id":1,"name":"Anu","class":"10","address":null,"bloodGroup":"B-")"},
      {"array of thirteen values",
       R"([null,"A","10",null,null,null,"R","9847000002","2026-06-01",0,null,[],1])",
       refusal + "invalid length 13, expected struct StudentInput with at most 12 elements\"}"},
      {"a key twice", R"({"name":"A","name":"B"})", refusal + "duplicate field `name`\"}"},
      {"null name", R"({"name":null})", refusal + "invalid type: null, expected a string\"}"},
      {"null discount", R"({"discount":null})", refusal + "invalid type: null, expected i64\"}"},
      {"fraction in batchIds", R"({"batchIds":[1.5]})",
       refusal + "invalid type: floating point `1.5`, expected i64\"}"},
      {"null in batchIds", R"({"batchIds":[null]})", refusal + "invalid type: null, expected i64\"}"},
      {"batchIds not a list", R"({"batchIds":3})",
       refusal + "invalid type: integer `3`, expected a sequence\"}"},
      {"a text for the record", R"("Anu")",
       refusal + "invalid type: string \\\"Anu\\\", expected struct StudentInput\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = save(c.student);
    EXPECT_EQ(answer.substr(0, c.answer_start.size()), c.answer_start) << answer;
  }
}

// The array form sets text "x" and includeInactive true, and no student matches. A missing query
// key is refused, because the command requires it.
TEST_F(StudentCommands, StudentQueryDecoding) {
  const std::string refusal = "{\"refused\":\"invalid args `query` for command `students_list`: ";
  struct Case {
    const char* name;
    const char* query;
    std::string answer;
  };
  const Case cases[] = {
      {"array form", R"(["x",null,null,true])", R"({"ok":[]})"},
      {"null includeInactive", R"({"includeInactive":null})",
       refusal + "invalid type: null, expected a boolean\"}"},
      {"text of the wrong type", R"({"text":5})",
       refusal + "invalid type: integer `5`, expected a string\"}"},
      {"a key twice", R"({"text":"a","text":"b"})", refusal + "duplicate field `text`\"}"},
      {"no query", nullptr,
       "{\"refused\":\"invalid args `query` for command `students_list`: command students_list missing "
       "required key query\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("students_list", c.query ? std::string(R"({"query":)") + c.query + "}" : "{}"), c.answer);
  }
}

}  // namespace
}  // namespace quorva
