/*
 * Validates, saves, lists and reads students together with their batch memberships of one academic
 * year. save_student runs validate_student, which gathers all field errors, checks each chosen
 * batch against the memberships the student already has, and refuses a duplicate. write_student
 * then writes the student row, brings the memberships in line with the chosen batches and adds an
 * audit entry, and the saved student is read back in the same transaction. list_students filters
 * with one query and attaches batch codes with a second. get_student derives the yearly fee from
 * the current memberships less the discount.
 */
#include "people/students.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/centre.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "calendar/batches.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::size_t kStudentNameMax = 80;
constexpr std::size_t kClassMax = 20;
constexpr std::size_t kStudentAddressMax = 300;
constexpr std::int64_t kDiscountMax = 1000000;
// An admission date may lie up to this many days after today; see admission_date.
constexpr int kAdmissionDaysAhead = 60;

// Entries are compared after trimming and upper-casing, so these must stay upper case.
constexpr std::array<std::string_view, 8> kBloodGroups = {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
// msg_lang is matched exactly, with no case folding.
constexpr std::array<std::string_view, 3> kMessageLanguages = {"ml", "en", "hi"};

constexpr std::string_view kStudentGone = "That student no longer exists.";
constexpr std::string_view kBatchGone = "One of the chosen batches no longer exists.";

template <class List>
bool holds(const List& list, std::string_view value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

std::optional<std::string> blood_group(FieldErrors& errors, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // " ab+ " becomes "AB+" and is stored in that form; blank text counts as no group.
  const std::string group = upper_ascii(trim_white(*text));
  if (group.empty()) return std::nullopt;
  if (!holds(kBloodGroups, group)) {
    errors.add_str("bloodGroup", "Choose a blood group from the list, or leave it blank.");
    return std::nullopt;
  }
  return group;
}

std::string admission_date(FieldErrors& errors, std::string_view text, Date today) {
  const std::optional<Date> date = read_date(trim_white(text));
  // An unreadable date adds an error and returns empty text. The save fails anyway, because errors
  // is no longer empty.
  if (!date) {
    errors.add_str("admissionDate", "Enter the admission date.");
    return {};
  }
  using std::chrono::sys_days;
  // The dates are compared as day counts: today plus 60 days is still accepted, and one day more
  // is refused.
  if (sys_days(*date) > sys_days(today) + std::chrono::days(kAdmissionDaysAhead))
    errors.add_str("admissionDate", "The admission date is too far in the future.");
  // The date is stored in date_text's form, not as it was typed.
  return date_text(*date);
}

std::optional<std::string> message_language(FieldErrors& errors, const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // An unknown code adds an error but is still returned; the error stops the save.
  if (!holds(kMessageLanguages, *text)) errors.add_str("msgLang", "Choose Malayalam, English or Hindi.");
  return text;
}

// Duplicates in the request collapse: {5, 2, 5} becomes {2, 5}. write_memberships needs this
// sorted order for its binary_search.
std::vector<std::int64_t> sorted_unique(std::vector<std::int64_t> ids) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Includes memberships the student has left (left_on set), sorted by batch id as find_membership
// requires.
std::expected<std::vector<Membership>, DbError> read_memberships(db::Db& db, std::int64_t student_id,
                                                                 std::int64_t year_id) {
  auto q = TRY(db.query(
      "SELECT bs.batch_id, bs.left_on, bs.fee FROM batch_students bs JOIN batches b ON b.id = bs.batch_id "
      "WHERE bs.student_id = ?1 AND b.academic_year_id = ?2 ORDER BY bs.batch_id",
      student_id, year_id));
  std::vector<Membership> memberships;
  while (TRY(q.next()))
    memberships.push_back({.batch_id = q.int64(0), .left_on = q.opt_text(1), .fee = q.int64(2)});
  return memberships;
}

// Memberships come by batch id, so a save naming many batches stays n log n.
const Membership* find_membership(const std::vector<Membership>& memberships, std::int64_t batch_id) {
  // lower_bound projects on batch_id, so it needs memberships sorted by that id, as
  // read_memberships returns them.
  auto it = std::ranges::lower_bound(memberships, batch_id, {}, &Membership::batch_id);
  return it == memberships.end() || it->batch_id != batch_id ? nullptr : &*it;
}

// What joining a batch depends on.
struct BatchSeat {
  std::string code;
  std::int64_t yearly_fee = 0;
  std::string end_date;
  std::optional<std::int64_t> capacity;
  // This counts students with an open membership who are themselves active; inactive students
  // don't take a seat.
  std::int64_t active_members = 0;
};

// A chosen batch of the year that can still be picked, with its current count of active students.
std::expected<std::optional<BatchSeat>, DbError> read_seat(db::Db& db, std::int64_t batch_id,
                                                           std::int64_t year_id) {
  auto q =
      TRY(db.query("SELECT b.code, b.yearly_fee, b.end_date, b.capacity, "
                   "(SELECT count(*) FROM batch_students bs JOIN students s ON s.id = bs.student_id "
                   "WHERE bs.batch_id = b.id AND bs.left_on IS NULL AND s.active = 1) "
                   "FROM batches b WHERE b.id = ?1 AND b.academic_year_id = ?2 AND b.active = 1",
                   batch_id, year_id));
  // No row means the batch is missing, belongs to another year, or is inactive. The caller reports
  // all three alike.
  if (!TRY(q.next())) return std::optional<BatchSeat>{};
  return BatchSeat{.code = q.text(0),
                   .yearly_fee = q.int64(1),
                   .end_date = q.text(2),
                   .capacity = q.opt_int64(3),
                   .active_members = q.int64(4)};
}

// Applies the batch rule to every chosen batch and gives the yearly total of their fees.
std::expected<std::int64_t, DbError> check_batches(db::Db& db, std::int64_t year_id,
                                                   const ValidStudent& valid, std::string_view today_text,
                                                   FieldErrors& errors) {
  std::int64_t total = 0;
  // Every batch is checked even after an error, so all problems are listed at once.
  for (const std::int64_t batch_id : valid.batch_ids) {
    const std::optional<BatchSeat> seat = TRY(read_seat(db, batch_id, year_id));
    if (!seat) {
      errors.add_str("batchIds", kBatchGone);
      continue;
    }
    const Membership* member = find_membership(valid.memberships, batch_id);
    if (member != nullptr && !member->left_on) {  // a current member keeps an ended or full batch
      // A current member keeps the fee recorded at joining, not the batch's present fee.
      total += member->fee;
      continue;
    }
    // Compared as text, this orders by date only when both strings use the same year-first,
    // zero-padded form.
    if (seat->end_date < today_text)
      errors.add("batchIds", seat->code + " has ended. Choose a running or upcoming batch.");
    // With capacity 30 and 30 active members the batch is full. A missing capacity means no limit.
    if (seat->capacity && seat->active_members >= *seat->capacity)
      errors.add("batchIds",
                 seat->code + " is full (" + std::to_string(seat->active_members) + " students).");
    // Someone who left and comes back is counted at the fee of their old membership, matching
    // write_memberships, which reopens it unchanged.
    total += member != nullptr ? member->fee : seat->yearly_fee;
  }
  return total;
}

std::expected<bool, DbError> is_duplicate(db::Db& db, const StudentInput& input, const ValidStudent& valid) {
  // id IS NOT ?3 is true for every row when ?3 is NULL. So a new student is compared with all
  // active students, and an edit skips its own row.
  auto found = TRY(
      db.one_int("SELECT id FROM students WHERE active = 1 AND lower(name) = lower(?1) AND parent_phone = ?2 "
                 "AND id IS NOT ?3",
                 valid.name, valid.parent_phone, input.id));
  return found.has_value();
}

// The audit detail records the sorted, de-duplicated batch ids and the cleaned name and class.
std::string save_detail(const StudentInput& input, const ValidStudent& valid) {
  nlohmann::json detail;
  detail["batches"] = valid.batch_ids;
  detail["class"] = valid.class_name;
  detail["discount"] = input.discount;
  detail["name"] = valid.name;
  return detail_text(detail);
}

std::expected<void, DbError> join_batch(db::Db& db, std::int64_t batch_id, std::int64_t student_id,
                                        std::string_view joined_on) {
  // The membership fee is copied from the batch at joining, so later changes to the batch fee
  // leave it as it is.
  const std::optional<std::int64_t> fee =
      TRY(db.one_int("SELECT yearly_fee FROM batches WHERE id = ?1", batch_id));
  // A batch removed since validation fails the whole save.
  if (!fee) return std::unexpected(AppError::failed(std::string(kBatchGone)));
  return db.run("INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES (?1, ?2, ?3, ?4)",
                batch_id, student_id, *fee, joined_on);
}

// Makes the student's current memberships of the year exactly the chosen batches.
std::expected<void, DbError> write_memberships(db::Db& db, std::int64_t student_id, const ValidStudent& valid,
                                               std::string_view joined_on, std::string_view today_text) {
  // First pass: join new batches and reopen left ones. A current membership is left untouched.
  for (const std::int64_t batch_id : valid.batch_ids) {
    const Membership* member = find_membership(valid.memberships, batch_id);
    if (member == nullptr) {
      TRY(join_batch(db, batch_id, student_id, joined_on));
    } else if (member->left_on) {  // back in the batch on the fee and date of the first joining
      TRY(db.run("UPDATE batch_students SET left_on = NULL WHERE batch_id = ?1 AND student_id = ?2", batch_id,
                 student_id));
    }
  }
  // Second pass: close each open membership whose batch was not chosen, dated today. Memberships
  // already closed stay as they are.
  for (const Membership& member : valid.memberships) {
    if (member.left_on || std::ranges::binary_search(valid.batch_ids, member.batch_id)) continue;
    TRY(db.run("UPDATE batch_students SET left_on = ?3 WHERE batch_id = ?1 AND student_id = ?2",
               member.batch_id, student_id, today_text));
  }
  return {};
}

std::expected<std::vector<StudentBatch>, DbError> read_student_batches(db::Db& db, std::int64_t id,
                                                                       std::int64_t year_id) {
  // Current memberships come first, then left ones, each group ordered by code.
  auto q = TRY(
      db.query("SELECT b.id, b.code, b.class, b.subject, b.label, bs.fee, bs.joined_on, bs.left_on "
               "FROM batch_students bs JOIN batches b ON b.id = bs.batch_id "
               "WHERE bs.student_id = ?1 AND b.academic_year_id = ?2 ORDER BY bs.left_on IS NOT NULL, b.code",
               id, year_id));
  std::vector<StudentBatch> batches;
  while (TRY(q.next())) {
    batches.push_back({.id = q.int64(0),
                       .code = q.text(1),
                       .name = batch_name(q.text(2), q.text(3), q.opt_text(4)),
                       .fee = q.int64(5),
                       .joined_on = q.text(6),
                       .left_on = q.opt_text(7)});
  }
  return batches;
}

std::int64_t yearly_fee(const std::vector<StudentBatch>& batches, std::int64_t discount) {
  std::int64_t sum = 0;
  for (const StudentBatch& batch : batches)
    if (!batch.left_on) sum += batch.fee;
  // Left batches don't count, and a discount above the sum gives 0: fees 4000 and 3000 with
  // discount 8000 give 0, not -1000.
  return std::max<std::int64_t>(sum - discount, 0);
}

// SQLite's LIKE reads its pattern only up to the first NUL, so "\0x" would list everyone. Nobody types
// a NUL, and LIKE can't match one, so it is left out of the search.
std::string without_nul(std::string_view text) {
  std::string out(text);
  std::erase(out, '\0');
  return out;
}

// The LIKE pattern of a name search: the text taken literally, anywhere in the name.
std::string name_pattern(std::string_view text) {
  std::string out = "%";
  for (const char c : text) {
    // Each \, % and _ gets a backslash before it, to match ESCAPE '\' in list_students: "5_A"
    // becomes "%5\_A%".
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

// Fewer than three digits would match almost every phone number.
std::optional<std::string> phone_pattern(std::string_view text) {
  const std::string digits = digits_only(text);
  // "98 7" gives the digits 987 and the pattern "%987%". "98" alone gives none, so only names are
  // searched.
  if (digits.size() < 3) return std::nullopt;
  return "%" + digits + "%";
}

// Each listed student's current batches of the year, by code: one query over the year's memberships
// rather than one per student.
std::expected<void, DbError> attach_batch_codes(db::Db& db, std::int64_t year_id,
                                                std::vector<StudentListRow>& rows) {
  if (rows.empty()) return {};
  std::unordered_map<std::int64_t, StudentListRow*> by_id;
  by_id.reserve(rows.size());
  for (StudentListRow& row : rows)
    by_id.emplace(row.id, &row);
  auto q =
      TRY(db.query("SELECT bs.student_id, b.code FROM batches b JOIN batch_students bs ON bs.batch_id = b.id "
                   "WHERE b.academic_year_id = ?1 AND bs.left_on IS NULL ORDER BY b.code",
                   year_id));
  while (TRY(q.next())) {
    auto it = by_id.find(q.int64(0));
    if (it != by_id.end()) it->second->batch_codes.push_back(q.text(1));
  }
  return {};
}

}  // namespace

std::expected<ValidStudent, AppError> validate_student(db::Db& db, std::int64_t year_id,
                                                       const StudentInput& input, Date today) {
  FieldErrors errors;
  ValidStudent valid;
  valid.name = required_text(errors, "name", input.name, "student's name", kStudentNameMax);
  valid.class_name = required_text(errors, "class", input.class_name, "class", kClassMax);
  valid.address = optional_lines(errors, "address", input.address, "address", kStudentAddressMax);
  valid.blood_group = blood_group(errors, input.blood_group);
  valid.mobile = mobile_number(errors, "mobile", input.mobile.value_or(""), false);
  valid.parent_name =
      required_text(errors, "parentName", input.parent_name, "parent's or guardian's name", kStudentNameMax);
  // A failure to read the country code ends validation with an error rather than a field error.
  const std::string country_code = TRY(load_country_code(db));
  valid.parent_phone =
      linked_mobile_number(errors, "parentPhone", input.parent_phone, country_code).value_or("");
  valid.admission_date = admission_date(errors, input.admission_date, today);
  valid.msg_lang = message_language(errors, input.msg_lang);
  amount_in_range(errors, "discount", input.discount, "discount", 0, kDiscountMax);

  // Only an existing student has memberships. For a new one the list stays empty, and every chosen
  // batch is a fresh join.
  if (input.id) valid.memberships = TRY(read_memberships(db, *input.id, year_id));
  valid.batch_ids = sorted_unique(input.batch_ids);
  // total is what the chosen batches cost for the year, before the discount.
  const std::int64_t total = TRY(check_batches(db, year_id, valid, date_text(today), errors));
  // A discount of 0 is always allowed, even with no batches. Otherwise it may equal but not exceed
  // the total: 5000 against fees of 5000 passes.
  if (input.discount > 0 && input.discount > total)
    errors.add_str("discount", "The discount can't be more than the yearly fee.");

  // The duplicate query runs only when name and parent phone passed their checks, so it never
  // compares against values that failed cleaning.
  if (!errors.has("name") && !errors.has("parentPhone") && TRY(is_duplicate(db, input, valid)))
    errors.add_str("name", "A student with this name and parent's number is already on record.");
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return valid;
}

std::expected<std::int64_t, DbError> write_student(db::Db& db, const StudentInput& input,
                                                   const ValidStudent& valid, Date today) {
  const std::string today_text = date_text(today);
  std::int64_t id = 0;
  std::string joined_on;
  if (!input.id) {
    TRY(
        db.run("INSERT INTO students (name, class, address, blood_group, mobile, parent_name, parent_phone, "
               "admission_date, discount, msg_lang) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
               valid.name, valid.class_name, valid.address, valid.blood_group, valid.mobile,
               valid.parent_name, valid.parent_phone, valid.admission_date, input.discount, valid.msg_lang));
    id = db.last_insert_rowid();
    // A new student's memberships start on the admission date.
    joined_on = valid.admission_date;
  } else {
    TRY(db.run(
        "UPDATE students SET name = ?1, class = ?2, address = ?3, blood_group = ?4, mobile = ?5, "
        "parent_name = ?6, parent_phone = ?7, admission_date = ?8, discount = ?9, msg_lang = ?10 "
        "WHERE id = ?11",
        valid.name, valid.class_name, valid.address, valid.blood_group, valid.mobile, valid.parent_name,
        valid.parent_phone, valid.admission_date, input.discount, valid.msg_lang, *input.id));
    if (db.changes() == 0) return std::unexpected(AppError::failed(std::string(kStudentGone)));
    id = *input.id;
    // For an existing student, new batches start on the later of admission date and today. Both
    // are date_text strings, so max compares them as text.
    joined_on = std::max(valid.admission_date, today_text);
  }
  // Memberships are written after the student row, so a new student's id already exists.
  TRY(write_memberships(db, id, valid, joined_on, today_text));
  TRY(audit(db, "system", std::nullopt, std::nullopt, input.id ? "student.update" : "student.create",
            save_detail(input, valid)));
  return id;
}

std::expected<Student, AppError> save_student(db::Db& db, std::int64_t year_id, const StudentInput& input,
                                              Date today) {
  // Validation runs before the transaction opens, so its reads are not part of the save.
  const ValidStudent valid = TRY(validate_student(db, year_id, input, today));
  // Read back inside the transaction: a failed read then undoes the save, so the answer never tells
  // the user to try again after a save that in fact went through.
  auto saved = in_transaction(db, [&](db::Db& tx) -> std::expected<Student, DbError> {
    const std::int64_t id = TRY(write_student(tx, input, valid, today));
    return TRY(get_student(tx, id, year_id));
  });
  if (!saved) return std::unexpected(AppError::from(saved.error()));
  return std::move(*saved);
}

std::expected<void, AppError> check_office_discount(db::Db& db, const StudentInput& input) {
  std::int64_t stored = 0;
  // A missing student counts as discount 0, so an office user can create students only without a
  // discount.
  if (input.id)
    stored = TRY(db.one_int("SELECT discount FROM students WHERE id = ?1", *input.id)).value_or(0);
  if (input.discount != stored)
    return std::unexpected(AppError::invalid({{"discount", std::string(kOwnerOnlyDiscount)}}));
  return {};
}

std::expected<std::vector<StudentListRow>, AppError> list_students(db::Db& db, std::int64_t year_id,
                                                                   const StudentQuery& query) {
  std::optional<std::string> by_name;
  std::optional<std::string> by_phone;
  // NULs are removed before trimming, and an all-blank search means no text filter.
  const std::string searched = query.text ? without_nul(*query.text) : std::string();
  const std::string_view text = trim_white(searched);
  if (!text.empty()) {
    by_name = name_pattern(text);
    by_phone = phone_pattern(text);
  }
  std::optional<std::string> by_class;
  // An empty class string means any class.
  if (query.class_name && !query.class_name->empty()) by_class = query.class_name;

  // A true ?1 lets inactive students through. ?3 is tried against parent phone and mobile only
  // when phone_pattern produced a pattern, so the text "ann" matches names only.
  auto q = TRY(db.query(
      R"(SELECT s.id, s.name, s.class, s.parent_name, s.parent_phone, s.active
         FROM students s
         WHERE (?1 OR s.active = 1)
           AND (?2 IS NULL OR s.name LIKE ?2 ESCAPE '\' OR s.parent_name LIKE ?2 ESCAPE '\'
                OR (?3 IS NOT NULL AND (s.parent_phone LIKE ?3 OR s.mobile LIKE ?3)))
           AND (?4 IS NULL OR s.class = ?4)
           AND (?5 IS NULL OR EXISTS (SELECT 1 FROM batch_students m
                                      WHERE m.batch_id = ?5 AND m.student_id = s.id AND m.left_on IS NULL))
         ORDER BY s.active DESC, s.name COLLATE NOCASE, s.id)",
      query.include_inactive, by_name, by_phone, by_class, query.batch_id));
  std::vector<StudentListRow> rows;
  while (TRY(q.next())) {
    rows.push_back({.id = q.int64(0),
                    .name = q.text(1),
                    .class_name = q.text(2),
                    .parent_name = q.opt_text(3),
                    .parent_phone = q.opt_text(4),
                    .batch_codes = {},
                    .active = q.int64(5) != 0});
  }
  // Batch codes come from the year's open memberships; a student without any keeps an empty list.
  TRY(attach_batch_codes(db, year_id, rows));
  return rows;
}

std::expected<Student, AppError> get_student(db::Db& db, std::int64_t id, std::int64_t year_id) {
  auto q = TRY(db.query(
      "SELECT id, name, class, address, blood_group, mobile, parent_name, parent_phone, admission_date, "
      "discount, msg_lang, active, left_on FROM students WHERE id = ?1",
      id));
  if (!TRY(q.next())) return std::unexpected(AppError::failed(std::string(kStudentGone)));
  Student student{.id = q.int64(0),
                  .name = q.text(1),
                  .class_name = q.text(2),
                  .address = q.opt_text(3),
                  .blood_group = q.opt_text(4),
                  .mobile = q.opt_text(5),
                  .parent_name = q.opt_text(6),
                  .parent_phone = q.opt_text(7),
                  .admission_date = q.text(8),
                  .discount = q.int64(9),
                  .msg_lang = q.opt_text(10),
                  .active = q.int64(11) != 0,
                  .left_on = q.opt_text(12),
                  .batches = {},
                  .yearly_fee = 0};
  // Memberships are limited to year_id, but the student row itself is read whatever the year.
  student.batches = TRY(read_student_batches(db, id, year_id));
  student.yearly_fee = yearly_fee(student.batches, student.discount);
  return student;
}

std::expected<Student, AppError> set_student_active(db::Db& db, std::int64_t id, bool active,
                                                    std::int64_t year_id, Date today) {
  std::optional<std::string> left_on;
  // Deactivating stamps today as left_on; reactivating clears it to NULL.
  if (!active) left_on = date_text(today);
  auto changed = in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Batch memberships are not touched here, so their left_on stays as it was.
    TRY(tx.run("UPDATE students SET active = ?1, left_on = ?2 WHERE id = ?3", active, left_on, id));
    if (tx.changes() == 0) return std::unexpected(AppError::failed(std::string(kStudentGone)));
    return audit(tx, "system", std::nullopt, std::nullopt,
                 active ? "student.reactivate" : "student.deactivate", std::to_string(id));
  });
  if (!changed) return std::unexpected(AppError::from(changed.error()));
  // The student is read back outside the transaction, after it has finished.
  return get_student(db, id, year_id);
}

}  // namespace quorva
