#include "centre_writer.hpp"

#include <algorithm>

#include "activity_writer.hpp"
#include "app/app_state.hpp"
#include "app/auth.hpp"
#include "app/centre.hpp"
#include "app/session.hpp"
#include "base/clock.hpp"
#include "base/embedded.hpp"
#include "base/result.hpp"
#include "base/upload.hpp"
#include "calendar/batches.hpp"
#include "calendar/holidays.hpp"
#include "calendar/years.hpp"
#include "people/person_fields.hpp"
#include "people/students.hpp"
#include "people/teachers.hpp"
#include "store/transaction.hpp"

namespace quorva {
// The pictures of bench/pictures, embedded at build time.
std::span<const EmbeddedFile> embedded_bench_pictures();
}  // namespace quorva

// Where a real write path is fast enough the centre goes through it, so that its checks vouch for
// the data: the years' creation, every batch (the clash rule proves the timetable), every holiday,
// the teachers and the students through the import's path (validate, then write, in one transaction).
// Direct inserts stand in only where the real path would make generation slow or does not exist yet;
// each says why, and writes only rows that path would accept.
namespace quorva::bench {
namespace {

Date date_of(const std::string& text) {
  const auto date = read_date(text);
  if (!date) generation_failed("a date of the shape", text);
  return *date;
}

// Direct inserts: the staff write path hashes every PIN with Argon2 (tens of milliseconds each), and
// one hash serves everyone here. The rows are those staff_save writes, audit rows left out.
std::expected<std::vector<std::int64_t>, DbError> tx_add_staff(db::Db& tx, const CentreShape& shape,
                                                               const std::string& pin_hash) {
  const db::Blob photo = photo_bytes();
  std::vector<std::int64_t> ids;
  for (const StaffShape& s : shape.staff) {
    TRY(tx.run(
        "INSERT INTO staff (name, job_title, access_role, phone, photo, joined_on, monthly_salary, pin_hash) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        s.name, s.job_title, s.access_role, s.phone, photo, s.joined_on, s.monthly_salary, pin_hash));
    ids.push_back(tx.last_insert_rowid());
  }
  return ids;
}

TeacherInput teacher_input(const TeacherShape& t, const std::string& photo) {
  return TeacherInput{.id = std::nullopt,
                      .name = t.name,
                      .phone = t.phone,
                      .email = t.email,
                      .address = std::nullopt,
                      .emergency_contact = std::nullopt,
                      .photo = photo,
                      .joined_on = t.joined_on,
                      .subjects = t.subjects,
                      .pay_type = t.pay_type,
                      .pay_rate = t.pay_rate,
                      .pin = std::nullopt,
                      .active = std::nullopt};
}

// The import's path, without a PIN (a PIN would cost an Argon2 hash per teacher); the shared hash is
// then put in place directly.
std::expected<std::vector<std::int64_t>, DbError> tx_add_teachers(db::Db& tx, platform::Platform& platform,
                                                                  const CentreShape& shape,
                                                                  const std::string& pin_hash, Date today) {
  const std::string photo = photo_data_url();
  std::vector<std::int64_t> ids;
  for (const TeacherShape& t : shape.teachers) {
    const TeacherInput input = teacher_input(t, photo);
    const ValidTeacher valid = TRY(validate_teacher(tx, platform, input, today, false));
    ids.push_back(TRY(write_teacher(tx, input, valid)));
  }
  TRY(tx.run("UPDATE teachers SET pin_hash = ?1", pin_hash));
  return ids;
}

BatchInput batch_input(const BatchShape& b, const YearShape& year, const WrittenCentre& written,
                       const WrittenYear& written_year) {
  return BatchInput{.id = std::nullopt,
                    .code = b.code,
                    .class_name = b.class_name,
                    .subject = b.subject,
                    .label = b.label,
                    .teacher_id = written.teacher_ids[static_cast<std::size_t>(b.teacher)],
                    .days = b.days,
                    .start_time = b.start_time,
                    .end_time = b.end_time,
                    .room = b.room,
                    .capacity = b.capacity,
                    .start_date = year.first_day,
                    .end_date = year.last_day,
                    .yearly_fee = b.yearly_fee,
                    .plan_id = *written_year.plans[static_cast<std::size_t>(b.plan)].id};
}

void add_batches(db::Db& db, const CentreShape& shape, std::size_t y, const WrittenCentre& written,
                 WrittenYear& year) {
  const Date today = date_of(shape.years[y].first_day);
  for (const BatchShape& b : shape.batches) {
    const BatchRow row =
        must(save_batch(db, year.id, batch_input(b, shape.years[y], written, year), today), b.code);
    year.batch_ids.push_back(row.id);
  }
}

void add_holidays(db::Db& db, const YearShape& shape, const Year& year) {
  for (const HolidayShape& h : shape.holidays)
    must(save_holiday(db, year, std::nullopt, h.date, h.name), h.date);
}

StudentInput student_input(const StudentShape& st, std::size_t y, std::int64_t id, const WrittenYear& year) {
  StudentInput input{.id = std::nullopt,
                     .name = st.name,
                     .class_name = st.class_in[y],
                     .address = st.address,
                     .blood_group = st.blood_group,
                     .mobile = st.mobile,
                     .parent_name = st.parent_name,
                     .parent_phone = st.parent_phone,
                     .admission_date = st.admission_date,
                     .discount = st.discount,
                     .msg_lang = st.msg_lang,
                     .batch_ids = {}};
  if (id != 0) input.id = id;
  for (int b : st.batches[y])
    input.batch_ids.push_back(year.batch_ids[static_cast<std::size_t>(b)]);
  return input;
}

// The import's path. Each student is saved as the office would have saved them that year: on the day
// of admission when new, else on the year's first day, with that year's class and batches.
std::expected<void, DbError> tx_add_students(db::Db& tx, const CentreShape& shape, std::size_t y,
                                             WrittenCentre& written, const WrittenYear& year) {
  for (std::size_t s = 0; s < shape.students.size(); ++s) {
    const StudentShape& st = shape.students[s];
    if (st.class_in[y].empty()) continue;
    const StudentInput input = student_input(st, y, written.student_ids[s], year);
    const Date today = date_of(std::max(st.admission_date, shape.years[y].first_day));
    const ValidStudent valid = TRY(validate_student(tx, year.id, input, today));
    written.student_ids[s] = TRY(write_student(tx, input, valid, today));
  }
  return {};
}

// The start of a new year is not written yet: until it is, the year is archived directly, as that
// start leaves it; the next year is then made afresh with its default plans and its batches saved.
void archive_year(db::Db& db, std::int64_t year_id) {
  must(db.run("UPDATE academic_years SET is_current = 0, archived = 1 WHERE id = ?1", year_id), "archive");
}

// The year's fees and classes, worked out from the shape, the year's plans and the balances the year
// before left, up to the end of the year (the current year: up to now).
YearSessions work_out_year(const CentreShape& shape, std::size_t y, const WrittenCentre& written,
                           WrittenYear& year, std::string_view now) {
  const std::vector<std::int64_t> none;
  const int yi = static_cast<int>(y);
  year.fees = year_fees(shape, yi, year.plans, y == 0 ? none : written.years[y - 1].fees.balances, now);
  return year_sessions(shape, yi, now);
}

// One year as the centre lived it: its batches, holidays and students, then its fees, classes and
// leavers.
WrittenYear add_year(db::Db& db, const CentreShape& shape, std::size_t y, WrittenCentre& written,
                     std::string_view now) {
  const YearShape& ys = shape.years[y];
  must(tx_create_year(db, date_of(ys.first_day), date_of(ys.last_day), ys.start_year), "year");
  const auto year = must(current_year_row(db), "year");
  if (!year) generation_failed("year", "no current year after creating one");
  WrittenYear out;
  out.id = year->id;
  out.plans = must(list_plans(db, year->id), "plans");
  add_batches(db, shape, y, written, out);
  add_holidays(db, ys, *year);
  must(in_transaction(db, [&](db::Db& tx) { return tx_add_students(tx, shape, y, written, out); }),
       "students");
  write_year_activity(db, shape, static_cast<int>(y), written, out,
                      work_out_year(shape, y, written, out, now));
  if (y != static_cast<std::size_t>(kCurrentYear)) archive_year(db, out.id);
  return out;
}

// Whether the table holds this many rows; false also when it can't be read.
bool holds(db::Db& db, std::string_view table, std::int64_t rows) {
  const auto count = db.one_int("SELECT count(*) FROM " + std::string(table));
  return count && *count == rows;
}

void sign_in_owner(AppState& state, const CentreShape& shape, const WrittenCentre& written) {
  set_user(state, OfficeUser{written.staff_ids.front(), shape.staff.front().name, AccessRole::Owner});
}

}  // namespace

db::Blob photo_bytes() {
  const EmbeddedFile* picture = find_embedded(embedded_bench_pictures(), "teacher-photo.jpg");
  if (!picture) generation_failed("the photo", "teacher-photo.jpg is not in the program");
  return db::Blob(picture->data.begin(), picture->data.end());
}

std::string photo_data_url() {
  return std::string(kPhotoPrefix) + encode_base64(photo_bytes());
}

WrittenCentre write_centre(AppState& state, platform::Platform& platform, const CentreShape& shape) {
  WrittenCentre written;
  written.pin_hash = hash_pin(platform, kPin);
  written.student_ids.assign(shape.students.size(), 0);
  {
    auto db = state.db.lock();
    must(save_centre_tx(**db, {"Bright Future", "Kochi", "0484 2345678", "#3D3BF3", std::nullopt}), "centre");
    written.staff_ids = must(
        in_transaction(**db, [&](db::Db& tx) { return tx_add_staff(tx, shape, written.pin_hash); }), "staff");
  }
  // Signed in from here on, so that the audit rows name the owner as they would.
  sign_in_owner(state, shape, written);
  auto db = state.db.lock();
  const Date first_day = date_of(shape.years.front().first_day);
  written.teacher_ids =
      must(in_transaction(
               **db,
               [&](db::Db& tx) { return tx_add_teachers(tx, platform, shape, written.pin_hash, first_day); }),
           "teachers");
  const std::string now = now_stamp();
  // A page cache big enough for the years' marks, which otherwise spill to the log over and over
  // inside their transactions; the program's own size is put back before any benchmark runs.
  const auto cache = must((**db).one_int("PRAGMA cache_size"), "cache size");
  must((**db).exec("PRAGMA cache_size = -262144"), "cache size");
  for (std::size_t y = 0; y < shape.years.size(); ++y)
    written.years.push_back(add_year(**db, shape, y, written, now));
  must((**db).exec("PRAGMA cache_size = " + std::to_string(cache.value_or(-2000))), "cache size");
  return written;
}

bool reopen_centre(AppState& state, const CentreShape& shape, WrittenCentre& written) {
  const std::string now = now_stamp();
  {
    auto db = state.db.lock();
    std::int64_t payments = 0;
    std::int64_t sessions = 0;
    for (const WrittenYear& year : written.years) {
      payments += static_cast<std::int64_t>(year.payment_ids.size());
      sessions += static_cast<std::int64_t>(year.session_ids.size());
    }
    if (!holds(**db, "students", static_cast<std::int64_t>(written.student_ids.size())) ||
        !holds(**db, "payments", payments) || !holds(**db, "sessions", sessions))
      return false;
    for (std::size_t y = 0; y < written.years.size(); ++y) {
      WrittenYear& year = written.years[y];
      auto plans = list_plans(**db, year.id);
      if (!plans || plans->size() != kPlansPerYear) return false;
      year.plans = std::move(*plans);
      const YearSessions held = work_out_year(shape, y, written, year, now);
      year.sessions = held.sessions;
      year.marks = held.marks.size();
      if (year.fees.payments.size() != year.payment_ids.size() ||
          year.sessions.size() != year.session_ids.size())
        return false;
    }
  }
  sign_in_owner(state, shape, written);
  return true;
}

}  // namespace quorva::bench
