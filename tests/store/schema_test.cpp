/*
 * Checks the schema's constraints by running a fixed list of statements on one test database
 * filled from kFixture. Each statement must succeed or fail as its case says. The cases share that
 * database and run in order: what an accepted case inserts, updates or deletes stays, and later
 * cases depend on it. A case may also name a count query that must read 0 afterwards, which shows
 * that a cascading delete took its child rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/db.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

// Rows the cases lean on. Year 1 is current. Teacher 1 has both batches; teacher 2 has none but
// two subjects. Batch 1 has a member, a timetable row and a session with attendance, while batch 2
// has only a timetable row. Plan 1 (two 50 % parts) is used by both batches and plan 2 by none.
// Payment R-1, student 1's balance for year 2, and teacher 1's leave and salary rows give later
// cases something to clash with.
constexpr const char* kFixture = R"sql(
INSERT INTO academic_years (id,name,starts_on,ends_on,is_current) VALUES (1,'2025-26','2025-06-01','2026-03-31',1);
INSERT INTO academic_years (id,name,starts_on,ends_on) VALUES (2,'2024-25','2024-06-01','2025-03-31');
INSERT INTO teachers (id,name,pay_type,pay_rate) VALUES (1,'T','monthly',20000);
INSERT INTO teachers (id,name,pay_type,pay_rate) VALUES (2,'U','per_hour',300);
INSERT INTO teacher_subjects VALUES (1,'Maths'),(2,'Physics'),(2,'Chemistry');
INSERT INTO staff (id,name,access_role) VALUES (1,'S','owner');
INSERT INTO students (id,name,class,admission_date) VALUES (1,'A','10','2025-06-01');
INSERT INTO instalment_plans (id,academic_year_id,name) VALUES (1,1,'Two'),(2,1,'One');
INSERT INTO instalment_plan_parts VALUES (1,1,'2025-06-10',50),(1,2,'2025-10-10',50),(2,1,'2025-06-10',100);
INSERT INTO batches (id,academic_year_id,code,class,subject,teacher_id,start_date,end_date,yearly_fee,plan_id)
  VALUES (1,1,'101','10','Maths',1,'2025-06-01','2026-03-31',12000,1),(2,1,'102','10','Maths',1,'2025-06-01','2026-03-31',12000,1);
INSERT INTO timetable VALUES (1,1,'16:00','17:00'),(2,1,'16:00','17:00');
INSERT INTO batch_students VALUES (1,1,12000,'2025-06-01',NULL);
INSERT INTO sessions (id,batch_id,teacher_id,date,start_time,end_time,saved_at)
  VALUES (1,1,1,'2025-06-02','16:00','17:00','2025-06-02T17:00:00');
INSERT INTO student_attendance VALUES (1,1,1);
INSERT INTO payments (id,student_id,academic_year_id,amount,mode,receipt_no,paid_at) VALUES (1,1,1,500,'cash','R-1','2025-06-05');
INSERT INTO opening_balances VALUES (1,2,750,'2025-06-01','from paper',NULL);
INSERT INTO unpaid_leave (teacher_id,date) VALUES (1,'2025-07-01');
INSERT INTO salary_payments (teacher_id,month,gross,net) VALUES (1,'2025-07',20000,20000);
)sql";

// then_zero defaults to null, so most cases give only a name, a statement and whether it must be
// accepted.
struct Case {
  const char* name;
  const char* sql;
  bool accepted;
  const char* then_zero = nullptr;  // a count that must be 0 afterwards (a cascade)
};

// Run in order on one database: some cases lean on rows that earlier ones made.
const Case kCases[] = {
    {"second current year",
     "INSERT INTO academic_years (name,starts_on,ends_on,is_current) VALUES "
     "('2026-27','2026-06-01','2027-03-31',1)",
     false},
    {"another year not current",
     "INSERT INTO academic_years (name,starts_on,ends_on,is_current) VALUES "
     "('2023-24','2023-06-01','2024-03-31',0)",
     true},
    {"year ending on its first day",
     "INSERT INTO academic_years (name,starts_on,ends_on) VALUES ('x','2027-06-01','2027-06-01')", false},
    {"year ending before it starts",
     "INSERT INTO academic_years (name,starts_on,ends_on) VALUES ('x','2027-06-01','2027-05-31')", false},
    {"batch ending on its first day",
     "INSERT INTO batches "
     "(academic_year_id,code,class,subject,teacher_id,start_date,end_date,yearly_fee,plan_id) VALUES "
     "(1,'103','10','Maths',1,'2025-06-01','2025-06-01',12000,1)",
     false},
    {"batch code twice in a year",
     "INSERT INTO batches "
     "(academic_year_id,code,class,subject,teacher_id,start_date,end_date,yearly_fee,plan_id) VALUES "
     "(1,'101','9','Maths',1,'2025-06-01','2026-03-31',12000,1)",
     false},
    {"class ending before it starts", "INSERT INTO timetable VALUES (1,2,'17:00','16:00')", false},
    {"weekday 7", "INSERT INTO timetable VALUES (1,7,'09:00','10:00')", false},
    {"a class on another day", "INSERT INTO timetable VALUES (1,3,'09:00','10:00')", true},
    {"no message language",
     "INSERT INTO students (name,class,admission_date,msg_lang) VALUES ('B','9','2025-06-01',NULL)", true},
    {"Hindi messages",
     "INSERT INTO students (name,class,admission_date,msg_lang) VALUES ('B','9','2025-06-01','hi')", true},
    {"Tamil messages",
     "INSERT INTO students (name,class,admission_date,msg_lang) VALUES ('B','9','2025-06-01','ta')", false},
    {"empty message language",
     "INSERT INTO students (name,class,admission_date,msg_lang) VALUES ('B','9','2025-06-01','')", false},
    {"0 % part", "INSERT INTO instalment_plan_parts VALUES (1,3,'2026-01-10',0)", false},
    {"101 % part", "INSERT INTO instalment_plan_parts VALUES (1,3,'2026-01-10',101)", false},
    {"100 % part", "INSERT INTO instalment_plan_parts VALUES (1,3,'2026-01-10',100)", true},
    {"batch with members and a session", "DELETE FROM batches WHERE id=1", false},
    {"empty batch takes its timetable", "DELETE FROM batches WHERE id=2", true,
     "SELECT count(*) FROM timetable WHERE batch_id=2"},
    {"teacher with batches", "DELETE FROM teachers WHERE id=1", false},
    {"teacher takes their subjects", "DELETE FROM teachers WHERE id=2", true,
     "SELECT count(*) FROM teacher_subjects WHERE teacher_id=2"},
    {"plan takes its parts", "DELETE FROM instalment_plans WHERE id=2", true,
     "SELECT count(*) FROM instalment_plan_parts WHERE plan_id=2"},
    {"plan used by a batch", "DELETE FROM instalment_plans WHERE id=1", false},
    {"session takes its attendance", "DELETE FROM sessions WHERE id=1", true,
     "SELECT count(*) FROM student_attendance"},
    {"second template of a kind and language", "INSERT INTO whatsapp_templates VALUES ('fee','en','x')",
     false},
    {"unknown template kind", "INSERT INTO whatsapp_templates VALUES ('late','en','x')", false},
    {"unknown template language", "INSERT INTO whatsapp_templates VALUES ('fee','ta','x')", false},
    {"check-in of both kinds",
     "INSERT INTO checkins (teacher_id,staff_id,check_in) VALUES (1,1,'2025-07-01T09:00:00')", false},
    {"check-in of nobody", "INSERT INTO checkins (check_in) VALUES ('2025-07-01T09:00:00')", false},
    {"check-in of staff", "INSERT INTO checkins (staff_id,check_in) VALUES (1,'2025-07-01T09:00:00')", true},
    {"leave of both kinds", "INSERT INTO unpaid_leave (teacher_id,staff_id,date) VALUES (1,1,'2025-07-02')",
     false},
    {"leave of nobody", "INSERT INTO unpaid_leave (date) VALUES ('2025-07-02')", false},
    {"advance of both kinds",
     "INSERT INTO salary_advances (teacher_id,staff_id,amount,given_on) VALUES (1,1,100,'2025-07-02')",
     false},
    {"advance of nobody", "INSERT INTO salary_advances (amount,given_on) VALUES (100,'2025-07-02')", false},
    {"advance to staff", "INSERT INTO salary_advances (staff_id,amount,given_on) VALUES (1,100,'2025-07-02')",
     true},
    {"salary of both kinds",
     "INSERT INTO salary_payments (teacher_id,staff_id,month,gross,net) VALUES (1,1,'2025-08',1,1)", false},
    {"salary of nobody", "INSERT INTO salary_payments (month,gross,net) VALUES ('2025-08',1,1)", false},
    {"second leave on a day", "INSERT INTO unpaid_leave (teacher_id,date) VALUES (1,'2025-07-01')", false},
    {"staff 1 is not teacher 1 (leave)", "INSERT INTO unpaid_leave (staff_id,date) VALUES (1,'2025-07-01')",
     true},
    {"staff's second leave on a day", "INSERT INTO unpaid_leave (staff_id,date) VALUES (1,'2025-07-01')",
     false},
    {"leave on another day", "INSERT INTO unpaid_leave (teacher_id,date) VALUES (1,'2025-07-03')", true},
    {"second salary in a month",
     "INSERT INTO salary_payments (teacher_id,month,gross,net) VALUES (1,'2025-07',1,1)", false},
    {"staff 1 is not teacher 1 (salary)",
     "INSERT INTO salary_payments (staff_id,month,gross,net) VALUES (1,'2025-07',1,1)", true},
    {"staff's second salary in a month",
     "INSERT INTO salary_payments (staff_id,month,gross,net) VALUES (1,'2025-07',1,1)", false},
    {"cancelled without a reason",
     "INSERT INTO payments (student_id,academic_year_id,amount,mode,receipt_no,paid_at,cancelled_at) VALUES "
     "(1,1,100,'cash','R-2','2025-06-05','2025-06-06T10:00:00')",
     false},
    {"a reason without a cancellation",
     "INSERT INTO payments (student_id,academic_year_id,amount,mode,receipt_no,paid_at,cancel_reason) VALUES "
     "(1,1,100,'cash','R-3','2025-06-05','typo')",
     false},
    {"cancelling without a reason", "UPDATE payments SET cancelled_at='2025-06-06T10:00:00' WHERE id=1",
     false},
    {"cancelling with a reason",
     "UPDATE payments SET cancelled_at='2025-06-06T10:00:00', cancel_reason='typo', cancelled_by=1 WHERE "
     "id=1",
     true},
    {"receipt number twice",
     "INSERT INTO payments (student_id,academic_year_id,amount,mode,receipt_no,paid_at) VALUES "
     "(1,1,100,'cash','R-1','2025-06-05')",
     false},
    {"payment of 0",
     "INSERT INTO payments (student_id,academic_year_id,amount,mode,receipt_no,paid_at) VALUES "
     "(1,1,0,'cash','R-4','2025-06-05')",
     false},
    {"payment by card",
     "INSERT INTO payments (student_id,academic_year_id,amount,mode,receipt_no,paid_at) VALUES "
     "(1,1,10,'card','R-5','2025-06-05')",
     false},
    {"opening balance of 0", "INSERT INTO opening_balances VALUES (1,1,0,'2025-06-01','2025-09-30',NULL)",
     true},
    {"negative opening balance", "UPDATE opening_balances SET amount=-1 WHERE academic_year_id=1", false},
    {"opening balance of an unknown student",
     "INSERT INTO opening_balances (student_id,academic_year_id,amount,as_of) VALUES (42,1,5,'2025-06-01')",
     false},
    {"unknown actor kind",
     "INSERT INTO audit_log (at,actor_kind,action) VALUES ('2025-06-01T10:00:00','robot','x.y')", false},
};

// Several outcomes rest on order. The 100 % part is accepted although plan 1's parts then add up
// to 200, so only each part's own range is checked. Teacher 1 is refused only because batch 1
// still stands after batch 2 was deleted. Staff 1 may take leave and salary on the same day and
// month as teacher 1, but not twice.
TEST(Schema, ConstraintsAcceptAndRefuseAsDeclared) {
  test::TempDir dir;
  auto db = test::open_test_db(dir / "quorva.db");
  ASSERT_TRUE(db);
  // Any fixture failure stops the test, since every case assumes those rows.
  auto fixture = db->exec(kFixture);
  ASSERT_TRUE(fixture) << fixture.error().text();
  // Cases are not isolated: a statement expected to fail that succeeds changes the rows the
  // following cases see, so one wrong outcome can bring others with it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = db->exec(c.sql);
    // The engine's text is shown only when a statement failed, to tell which constraint refused
    // it.
    EXPECT_EQ(result.has_value(), c.accepted) << (result ? "" : result.error().text());
    // A cascade is checked only after its delete was accepted; a count still above 0 means the
    // child rows were kept.
    if (c.then_zero) {
      EXPECT_EQ(*db->one_int(c.then_zero), 0);
    }
  }
}

}  // namespace
}  // namespace quorva
