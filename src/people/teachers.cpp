/*
 * Handles the teachers a centre keeps: it checks a TeacherInput, stores it and reads teachers back
 * with their subjects and the current year's batch codes. validate_teacher collects every field
 * problem into one FieldErrors and writes nothing. write_teacher then stores the row, subjects and
 * audit entry inside the caller's transaction. save_teacher runs those two steps in order, with
 * the write in its own transaction, and reads the result back. Listing and reading both go through
 * teacher_row and teacher_extras, so kTeacherColumns must stay in the order teacher_row reads.
 */
#include "people/teachers.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "people/person_fields.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// Compared with char_count of the squashed text.
constexpr std::size_t kSubjectMax = 40;

// The pay types a teacher may have, each with its highest rate.
struct PayType {
  // Matched exactly against TeacherInput::pay_type, so the case must match.
  std::string_view text;
  // Highest pay_rate check_pay accepts for this type; the lowest is always 1.
  std::int64_t max_rate;
};
constexpr PayType kPayTypes[] = {{"monthly", 500000}, {"per_hour", 50000}, {"per_class", 50000}};

// Column order is fixed by teacher_row's indexes 0 to 12. Columns 10 and 12 yield 0 or 1 flags, so
// the PIN hash and lock time never leave the database.
constexpr std::string_view kTeacherColumns =
    "id, name, phone, email, address, emergency_contact, photo, joined_on, pay_type, pay_rate, "
    "pin_hash IS NOT NULL, active, locked_at IS NOT NULL";

// Two subjects are the same when they differ only in the case of A to Z; this form is equal for both.
std::string subject_key(std::string_view subject) {
  // For example, "Physics" and "PHYSICS" give the same key, so the later one is dropped as a
  // duplicate.
  return lower_ascii(subject);
}

// Keeps the first spelling of each subject, in the given order. A subject over the limit is still
// kept, but its error stops the save.
std::vector<std::string> clean_subjects(FieldErrors& errors, const std::vector<std::string>& given) {
  std::vector<std::string> taken;
  std::unordered_set<std::string> seen;
  for (const std::string& subject : given) {
    std::string cleaned = squash_spaces(subject);
    // Entries that squash to nothing are skipped rather than reported, so {"", " "} ends as "Add
    // at least one subject."
    if (cleaned.empty()) continue;
    if (!seen.insert(subject_key(cleaned)).second) continue;
    if (char_count(cleaned) > kSubjectMax)
      errors.add_str("subjects", "Keep each subject under 40 characters.");
    taken.push_back(std::move(cleaned));
  }
  if (taken.empty()) errors.add_str("subjects", "Add at least one subject.");
  return taken;
}

void check_pay(FieldErrors& errors, std::string_view pay_type, std::int64_t rate) {
  const auto* found = std::ranges::find(kPayTypes, pay_type, &PayType::text);
  // An unknown type returns before the rate check, so the user sees one error, not two.
  if (found == std::end(kPayTypes)) {
    errors.add_str("payType", "Choose how this teacher is paid.");
    return;
  }
  // For example, per_hour with 60000 fails its 50000 limit, while monthly with 60000 passes.
  amount_in_range(errors, "payRate", rate, "pay", 1, found->max_rate);
}

// The import may add a teacher without a PIN; a PIN it does give must still pass the rules.
std::optional<std::string> teacher_pin(FieldErrors& errors, platform::Platform& platform,
                                       const TeacherInput& input, bool pin_required) {
  // A null hash makes write_teacher keep the stored hash through coalesce, or insert NULL for a
  // new teacher.
  if (!pin_required && is_blank(input.pin)) return std::nullopt;
  return pin_for_save(errors, platform, input.id.has_value(), input.pin);
}

// A teacher can't leave while an active batch of theirs, in any year, ends today or later.
std::expected<void, DbError> check_leaving(db::Db& db, FieldErrors& errors, const TeacherInput& input,
                                           Date today) {
  // Only an existing teacher being switched off is checked; a new teacher or one staying active
  // passes.
  if (!input.id || input.active.value_or(true)) return {};
  // Looks at batches in every academic year, not only the current one.
  auto q = TRY(db.query(
      "SELECT code FROM batches WHERE teacher_id = ?1 AND active = 1 AND end_date >= ?2 ORDER BY code",
      *input.id, date_text(today)));
  // Codes come out in code order, joined as "B1, B2".
  std::string codes;
  while (TRY(q.next())) {
    if (!codes.empty()) codes += ", ";
    codes += q.text(0);
  }
  if (!codes.empty())
    errors.add("active",
               "This teacher still takes " + codes + ". Give those batches to another teacher first.");
  return {};
}

// The audit detail carries only whether the PIN changed, never the PIN or its hash.
std::string teacher_detail(const TeacherInput& input, const ValidTeacher& valid) {
  nlohmann::json detail;
  detail["active"] = stored_active(input.id, valid.active);
  detail["name"] = valid.name;
  detail["payRate"] = input.pay_rate;
  detail["payType"] = input.pay_type;
  detail["pinChanged"] = valid.pin_hash.has_value();
  detail["subjects"] = valid.subjects;
  return detail_text(detail);
}

// Expects a query whose columns are kTeacherColumns in order.
Teacher teacher_row(const db::Query& q) {
  Teacher t;
  t.id = q.int64(0);
  t.name = q.text(1);
  t.phone = q.opt_text(2);
  t.email = q.opt_text(3);
  t.address = q.opt_text(4);
  t.emergency_contact = q.opt_text(5);
  t.photo = photo_data_url(q.opt_blob(6));
  t.joined_on = q.opt_text(7);
  t.pay_type = q.text(8);
  t.pay_rate = q.int64(9);
  t.has_pin = q.int64(10) != 0;
  t.active = q.int64(11) != 0;
  t.pin_locked = q.int64(12) != 0;
  return t;
}

// Fills in subjects and the year's batch codes with one query each; `only` narrows both to one teacher.
std::expected<void, DbError> teacher_extras(db::Db& db, std::vector<Teacher>& teachers, std::int64_t year_id,
                                            std::optional<std::int64_t> only) {
  // Pointers into the caller's vector stay valid because nothing is added to it while this runs.
  std::unordered_map<std::int64_t, Teacher*> by_id;
  for (Teacher& t : teachers)
    by_id.emplace(t.id, &t);
  // One loop serves both lists: the member pointer picks subjects or batches. Rows for teachers
  // not in the vector are skipped.
  auto fill = [&](db::Query& q, std::vector<std::string> Teacher::*list) -> std::expected<void, DbError> {
    while (TRY(q.next()))
      if (auto it = by_id.find(q.int64(0)); it != by_id.end()) (it->second->*list).push_back(q.text(1));
    return {};
  };
  // With `only` empty, ?1 is NULL and every teacher's subjects come back. Rowid order is the order
  // write_teacher inserted them, which is the cleaned input order.
  auto subjects = TRY(db.query(
      "SELECT teacher_id, subject FROM teacher_subjects WHERE ?1 IS NULL OR teacher_id = ?1 ORDER BY rowid",
      only));
  TRY(fill(subjects, &Teacher::subjects));
  // Only active batches of year_id are listed, so a teacher's batches in other years do not appear
  // here.
  auto batches =
      TRY(db.query("SELECT teacher_id, code FROM batches WHERE academic_year_id = ?1 AND active = 1 "
                   "AND (?2 IS NULL OR teacher_id = ?2) ORDER BY code",
                   year_id, only));
  TRY(fill(batches, &Teacher::batches));
  return {};
}

std::expected<Teacher, AppError> read_teacher(db::Db& db, std::int64_t id, std::int64_t year_id) {
  std::vector<Teacher> found;
  {
    // The inner block ends this query before teacher_extras runs its two.
    auto q = TRY(db.query("SELECT " + std::string(kTeacherColumns) + " FROM teachers WHERE id = ?1", id));
    if (!TRY(q.next())) return std::unexpected(AppError::failed("That teacher no longer exists."));
    found.push_back(teacher_row(q));
  }
  TRY(teacher_extras(db, found, year_id, id));
  return std::move(found.front());
}

// The saved teacher as written, for when the committed row can't be read back.
Teacher written_teacher(std::int64_t id, const TeacherInput& input, const ValidTeacher& valid) {
  // has_pin is taken as true for any update, and pin_locked as false. batches stays empty because
  // no year query ran.
  return Teacher{.id = id,
                 .name = valid.name,
                 .phone = valid.phone,
                 .email = valid.email,
                 .address = valid.address,
                 .emergency_contact = valid.emergency_contact,
                 .photo = photo_data_url(valid.photo),
                 .joined_on = valid.joined_on,
                 .subjects = valid.subjects,
                 .pay_type = input.pay_type,
                 .pay_rate = input.pay_rate,
                 .has_pin = valid.pin_hash.has_value() || input.id.has_value(),
                 .pin_locked = false,
                 .active = stored_active(input.id, valid.active),
                 .batches = {}};
}

}  // namespace

std::expected<ValidTeacher, AppError> validate_teacher(db::Db& db, platform::Platform& platform,
                                                       const TeacherInput& input, Date today,
                                                       bool pin_required) {
  FieldErrors errors;
  ValidTeacher valid;
  // Each check adds to errors instead of returning, so one answer lists every problem.
  valid.name = required_text(errors, "name", input.name, "teacher's name", kPersonNameMax);
  Contact contact = check_contact(errors, input.phone, input.email, input.address, input.emergency_contact,
                                  input.photo, input.joined_on);
  valid.subjects = clean_subjects(errors, input.subjects);
  check_pay(errors, input.pay_type, input.pay_rate);
  valid.pin_hash = teacher_pin(errors, platform, input, pin_required);
  // A database error here returns at once; field errors wait for the test below.
  TRY(check_leaving(db, errors, input, today));
  if (!errors.empty()) return std::unexpected(errors.to_error());
  // A missing phone is stored as an empty string.
  valid.phone = contact.phone.value_or("");
  valid.email = std::move(contact.email);
  valid.address = std::move(contact.address);
  valid.emergency_contact = std::move(contact.emergency_contact);
  valid.photo = std::move(contact.photo);
  valid.joined_on = std::move(contact.joined_on);
  valid.active = input.active.value_or(true);
  return valid;
}

std::expected<std::int64_t, DbError> write_teacher(db::Db& db, const TeacherInput& input,
                                                   const ValidTeacher& valid) {
  std::int64_t id = 0;
  // On update, a null pin_hash keeps the stored hash, failed count and lock. A new hash sets
  // failed_pins to 0 and clears locked_at.
  if (input.id) {
    TRY(
        db.run("UPDATE teachers SET name = ?1, phone = ?2, email = ?3, address = ?4, emergency_contact = ?5, "
               "photo = ?6, joined_on = ?7, pay_type = ?8, pay_rate = ?9, active = ?10, "
               "pin_hash = coalesce(?11, pin_hash), "
               "failed_pins = CASE WHEN ?11 IS NULL THEN failed_pins ELSE 0 END, "
               "locked_at = CASE WHEN ?11 IS NULL THEN locked_at ELSE NULL END WHERE id = ?12",
               valid.name, valid.phone, valid.email, valid.address, valid.emergency_contact, valid.photo,
               valid.joined_on, input.pay_type, input.pay_rate, valid.active, valid.pin_hash, *input.id));
    // No row changed means the id matches no teacher, so nothing else is written.
    if (db.changes() == 0) return std::unexpected(AppError::failed("That teacher no longer exists."));
    id = *input.id;
    // Subjects are replaced as a whole: deleted here, then reinserted below from valid.subjects.
    TRY(db.run("DELETE FROM teacher_subjects WHERE teacher_id = ?1", id));
  } else {
    // A new teacher always starts active, whatever valid.active says.
    TRY(
        db.run("INSERT INTO teachers (name, phone, email, address, emergency_contact, photo, joined_on, "
               "pay_type, pay_rate, pin_hash, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)",
               valid.name, valid.phone, valid.email, valid.address, valid.emergency_contact, valid.photo,
               valid.joined_on, input.pay_type, input.pay_rate, valid.pin_hash));
    id = db.last_insert_rowid();
  }
  for (const std::string& subject : valid.subjects)
    TRY(db.run("INSERT INTO teacher_subjects (teacher_id, subject) VALUES (?1, ?2)", id, subject));
  // The action name follows input.id: "teacher.update" for an existing teacher, "teacher.create"
  // for a new one.
  TRY(audit(db, "system", std::nullopt, std::nullopt, input.id ? "teacher.update" : "teacher.create",
            teacher_detail(input, valid)));
  return id;
}

std::expected<Teacher, AppError> save_teacher(db::Db& db, platform::Platform& platform,
                                              const TeacherInput& input, std::int64_t year_id, Date today) {
  // pin_required is true here, so a normal save checks the PIN through pin_for_save.
  ValidTeacher valid = TRY(validate_teacher(db, platform, input, today, true));
  std::int64_t id = TRY(in_transaction(db, [&](db::Db& tx) { return write_teacher(tx, input, valid); }));
  // The save is committed: an error now would invite a second save of the same teacher.
  auto saved = read_teacher(db, id, year_id);
  // Only a read failure after the commit lands here; the copy built from the input stands in for
  // the stored row.
  if (!saved) return written_teacher(id, input, valid);
  return std::move(*saved);
}

std::expected<std::vector<Teacher>, AppError> list_teachers(db::Db& db, std::int64_t year_id) {
  std::vector<Teacher> teachers;
  {
    // Inactive teachers sort last; id breaks ties between equal names.
    auto q = TRY(db.query("SELECT " + std::string(kTeacherColumns) +
                          " FROM teachers ORDER BY active DESC, name COLLATE NOCASE, id"));
    while (TRY(q.next()))
      teachers.push_back(teacher_row(q));
  }
  TRY(teacher_extras(db, teachers, year_id, std::nullopt));
  return teachers;
}

// Callers run this after list_teachers before answering a non-owner; an owner's list is left as it
// is.
void hide_teacher_pay(std::vector<Teacher>& teachers, AccessRole role) {
  if (role == AccessRole::Owner) return;
  for (Teacher& t : teachers)
    t.pay_rate = 0;
}

}  // namespace quorva
