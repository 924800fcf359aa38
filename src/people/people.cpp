/*
 * Validates, saves, lists and reads back teachers and office staff. A save first runs a validate
 * step that collects every field problem into one FieldErrors before anything is written. It then
 * runs a write step inside a transaction, which also records an audit entry, and finally reads the
 * committed row back. If that read fails, it returns a record built from the validated input
 * instead. Listing reads all rows with one query and, for teachers, attaches subjects and the
 * year's batch codes with two more, while the hide_* functions zero pay for anyone who is not an
 * owner.
 */
#include "people/people.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/auth.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/upload.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// Length limits for cleaned text fields, and the upper bound of a staff member's monthly salary,
// which may also be 0.
constexpr std::size_t kNameMax = 80;
constexpr std::size_t kJobTitleMax = 60;
constexpr std::size_t kAddressMax = 300;
constexpr std::size_t kEmergencyContactMax = 120;
constexpr std::size_t kSubjectMax = 40;
constexpr std::int64_t kSalaryMax = 500000;

// Reported under pin when a new person is saved with a blank PIN.
constexpr std::string_view kNoPinMessage = "Set a 4 to 6 digit PIN. They use it to sign in.";

// The pay types a teacher may have, each with its highest rate.
struct PayType {
  std::string_view text;
  std::int64_t max_rate;
};
// check_pay looks a pay type up by its text and bounds payRate from 1 to its max_rate, so per_hour
// at 60000 fails while monthly at 60000 passes.
constexpr PayType kPayTypes[] = {{"monthly", 500000}, {"per_hour", 50000}, {"per_class", 50000}};

// Column order must match the indexes teacher_row reads; the last three are computed 0/1 flags, so
// neither the PIN hash nor the lock time is ever selected.
constexpr std::string_view kTeacherColumns =
    "id, name, phone, email, address, emergency_contact, photo, joined_on, pay_type, pay_rate, "
    "pin_hash IS NOT NULL, active, locked_at IS NOT NULL";
// Same rule for staff_row: fourteen columns, read as indexes 0 to 13, ending in the has-PIN,
// active and locked flags.
constexpr std::string_view kStaffColumns =
    "id, name, job_title, access_role, phone, email, address, emergency_contact, photo, joined_on, "
    "monthly_salary, pin_hash IS NOT NULL, active, locked_at IS NOT NULL";

// Compact JSON for audit details; ensure_ascii is off so non-ASCII text is kept as is, and invalid
// UTF-8 is replaced instead of throwing.
std::string detail_text(const nlohmann::json& detail) {
  return detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The fields teachers and staff share, cleaned.
struct Contact {
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<db::Blob> photo;
  std::optional<std::string> joined_on;
};

// Absent or all-white text means no joining date and no error; otherwise the text must parse as a
// date and is stored in date_text's form, so every accepted spelling is normalised.
std::optional<std::string> joining_date(FieldErrors& errors, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_white(*text);
  if (trimmed.empty()) return std::nullopt;
  auto date = read_date(trimmed);
  if (!date) {
    errors.add_str("joinedOn", "Enter the joining date.");
    return std::nullopt;
  }
  return date_text(*date);
}

// Runs every shared check in turn without stopping at the first problem, so all contact errors
// reach the caller together.
Contact check_contact(FieldErrors& errors, std::string_view phone, const std::optional<std::string>& email,
                      const std::optional<std::string>& address,
                      const std::optional<std::string>& emergency_contact,
                      const std::optional<std::string>& photo, const std::optional<std::string>& joined_on) {
  Contact contact;
  contact.phone = mobile_number(errors, "phone", phone, true);
  contact.email = optional_email(errors, "email", email);
  contact.address = optional_lines(errors, "address", address, "address", kAddressMax);
  contact.emergency_contact =
      optional_text(errors, "emergencyContact", emergency_contact, "emergency contact", kEmergencyContactMax);
  contact.photo = check_photo(errors, "photo", photo);
  contact.joined_on = joining_date(errors, joined_on);
  return contact;
}

// Two subjects are the same when they differ only in the case of A to Z; this form is equal for both.
std::string subject_key(std::string_view subject) {
  return lower_ascii(subject);
}

// Squashes spaces in each subject, drops empty ones and later case-insensitive repeats, keeping
// the first spelling: {"Maths", "maths", "Physics"} gives {"Maths", "Physics"}. An over-long
// subject is still kept but adds an error, so validation fails; an empty result adds its own
// error.
std::vector<std::string> clean_subjects(FieldErrors& errors, const std::vector<std::string>& given) {
  std::vector<std::string> taken;
  std::unordered_set<std::string> seen;
  for (const std::string& subject : given) {
    std::string cleaned = squash_spaces(subject);
    if (cleaned.empty()) continue;
    if (!seen.insert(subject_key(cleaned)).second) continue;
    if (char_count(cleaned) > kSubjectMax)
      errors.add_str("subjects", "Keep each subject under 40 characters.");
    taken.push_back(std::move(cleaned));
  }
  if (taken.empty()) errors.add_str("subjects", "Add at least one subject.");
  return taken;
}

// Stops at an unknown pay type, so a rate is only ever checked against a known type's limit.
void check_pay(FieldErrors& errors, std::string_view pay_type, std::int64_t rate) {
  const auto* found = std::ranges::find(kPayTypes, pay_type, &PayType::text);
  if (found == std::end(kPayTypes)) {
    errors.add_str("payType", "Choose how this teacher is paid.");
    return;
  }
  amount_in_range(errors, "payRate", rate, "pay", 1, found->max_rate);
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_white(*text).empty();
}

// The import may add a teacher without a PIN; a PIN it does give must still pass the rules.
std::optional<std::string> teacher_pin(FieldErrors& errors, platform::Platform& platform,
                                       const TeacherInput& input, bool pin_required) {
  // With pin_required false a blank PIN yields no hash and no error, even for a new teacher; every
  // other case goes through pin_for_save's rules.
  if (!pin_required && is_blank(input.pin)) return std::nullopt;
  return pin_for_save(errors, platform, input.id.has_value(), input.pin);
}

// A teacher can't leave while an active batch of theirs, in any year, ends today or later.
std::expected<void, DbError> check_leaving(db::Db& db, FieldErrors& errors, const TeacherInput& input,
                                           Date today) {
  // Only an existing teacher whose active flag is given as false is checked; new teachers and
  // omitted flags pass straight through.
  if (!input.id || input.active.value_or(true)) return {};
  // end_date is compared as text against date_text(today), and matching codes are joined in code
  // order: batches B1 and B2 give "This teacher still takes B1, B2. …".
  auto q = TRY(db.query(
      "SELECT code FROM batches WHERE teacher_id = ?1 AND active = 1 AND end_date >= ?2 ORDER BY code",
      *input.id, date_text(today)));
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

// A new person is always stored active, whatever the input says.
bool stored_active(const std::optional<std::int64_t>& id, bool active) {
  // Used wherever the stored flag is reported: audit details and the fallback records built after
  // a failed read-back.
  return !id || active;
}

// Audit detail for a teacher save; pinChanged is true only when a new hash is being written, and
// the PIN itself never appears.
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

// Reads one row of kTeacherColumns by position; the photo blob becomes a data URL and the three
// computed columns become booleans.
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
  // Pointers into teachers, so the vector must not grow or move while fill runs.
  std::unordered_map<std::int64_t, Teacher*> by_id;
  for (Teacher& t : teachers)
    by_id.emplace(t.id, &t);
  // Appends column 1 of each row to the chosen list member of the teacher named in column 0; rows
  // for teachers not in the vector are ignored.
  auto fill = [&](db::Query& q, std::vector<std::string> Teacher::*list) -> std::expected<void, DbError> {
    while (TRY(q.next()))
      if (auto it = by_id.find(q.int64(0)); it != by_id.end()) (it->second->*list).push_back(q.text(1));
    return {};
  };
  // ?1 IS NULL matches every teacher when only is empty; ordering by rowid returns subjects in the
  // order write_teacher inserted them.
  auto subjects = TRY(db.query(
      "SELECT teacher_id, subject FROM teacher_subjects WHERE ?1 IS NULL OR teacher_id = ?1 ORDER BY rowid",
      only));
  TRY(fill(subjects, &Teacher::subjects));
  // Only active batches of year_id are listed, sorted by code; a teacher with none keeps an empty
  // list.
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
    auto q = TRY(db.query("SELECT " + std::string(kTeacherColumns) + " FROM teachers WHERE id = ?1", id));
    // A missing row is reported as a failure, not as an empty teacher.
    if (!TRY(q.next())) return std::unexpected(AppError::failed("That teacher no longer exists."));
    found.push_back(teacher_row(q));
  }
  TRY(teacher_extras(db, found, year_id, id));
  return std::move(found.front());
}

// The saved teacher as written, for when the committed row can't be read back.
Teacher written_teacher(std::int64_t id, const TeacherInput& input, const ValidTeacher& valid) {
  // has_pin counts any update as having a PIN because a blank PIN keeps the stored value,
  // pin_locked is reported clear, and batches stay empty because they are not read here.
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

// A save that would leave no active owner is refused on accessRole.
std::expected<void, DbError> keep_an_owner(db::Db& db, FieldErrors& errors, std::int64_t id,
                                           std::string_view role, bool active) {
  // 1 when this row is currently an active owner; a missing row gives no value and is treated as
  // 0.
  auto owner_now =
      TRY(db.one_int("SELECT access_role = 'owner' AND active = 1 FROM staff WHERE id = ?1", id));
  // Nothing to check if the person is not an active owner now, or stays one after this save.
  if (owner_now.value_or(0) == 0 || (role == "owner" && active)) return {};
  // Otherwise the save demotes or deactivates an owner, allowed only while another active owner
  // exists: with owners 3 and 7, demoting 3 finds 7 and passes; with only 3, it fails.
  auto others = TRY(
      db.one_int("SELECT count(*) FROM staff WHERE access_role = 'owner' AND active = 1 AND id <> ?1", id));
  if (others.value_or(0) == 0)
    errors.add_str("accessRole", "This is the only owner. Make someone else an owner first.");
  return {};
}

// A StaffInput that passed every rule, cleaned.
struct ValidStaff {
  std::string name;
  std::optional<std::string> job_title;
  Contact contact;
  std::optional<std::string> pin_hash;
  // The input flag, true when omitted.
  bool active = true;
};

// Collects every problem before returning, so one reply lists all of them; the owner check reads
// the database and runs only for an existing person.
std::expected<ValidStaff, AppError> validate_staff(db::Db& db, platform::Platform& platform,
                                                   const StaffInput& input) {
  FieldErrors errors;
  ValidStaff valid;
  valid.name = required_text(errors, "name", input.name, "name", kNameMax);
  valid.job_title = optional_text(errors, "jobTitle", input.job_title, "job title", kJobTitleMax);
  // Only the two texts owner and office are accepted as access roles.
  if (input.access_role != "owner" && input.access_role != "office")
    errors.add_str("accessRole", "Choose what this person can do in the app.");
  valid.contact = check_contact(errors, input.phone, input.email, input.address, input.emergency_contact,
                                input.photo, input.joined_on);
  // Salary may be 0, up to kSalaryMax.
  amount_in_range(errors, "monthlySalary", input.monthly_salary, "monthly salary", 0, kSalaryMax);
  valid.pin_hash = pin_for_save(errors, platform, input.id.has_value(), input.pin);
  valid.active = input.active.value_or(true);
  if (input.id) TRY(keep_an_owner(db, errors, *input.id, input.access_role, valid.active));
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return valid;
}

// Audit detail for a staff save; salary and role are recorded as given, the PIN only as whether it
// changed.
std::string staff_detail(const StaffInput& input, const ValidStaff& valid) {
  nlohmann::json detail;
  detail["accessRole"] = input.access_role;
  detail["active"] = stored_active(input.id, valid.active);
  detail["monthlySalary"] = input.monthly_salary;
  detail["name"] = valid.name;
  detail["pinChanged"] = valid.pin_hash.has_value();
  return detail_text(detail);
}

std::expected<std::int64_t, DbError> write_staff(db::Db& db, const StaffInput& input,
                                                 const ValidStaff& valid) {
  const Contact& c = valid.contact;
  std::int64_t id = 0;
  if (input.id) {
    // A null ?12 keeps the stored hash along with its failed count and lock; a new hash also
    // resets failed_pins to 0 and clears locked_at, so setting a PIN unlocks the person.
    TRY(db.run(
        "UPDATE staff SET name = ?1, job_title = ?2, access_role = ?3, phone = ?4, email = ?5, "
        "address = ?6, emergency_contact = ?7, photo = ?8, joined_on = ?9, monthly_salary = ?10, "
        "active = ?11, pin_hash = coalesce(?12, pin_hash), "
        "failed_pins = CASE WHEN ?12 IS NULL THEN failed_pins ELSE 0 END, "
        "locked_at = CASE WHEN ?12 IS NULL THEN locked_at ELSE NULL END WHERE id = ?13",
        valid.name, valid.job_title, input.access_role, c.phone, c.email, c.address, c.emergency_contact,
        c.photo, c.joined_on, input.monthly_salary, valid.active, valid.pin_hash, *input.id));
    // changes() of zero means no row had this id, so the person is reported as gone.
    if (db.changes() == 0) return std::unexpected(AppError::failed("That person no longer exists."));
    id = *input.id;
  } else {
    // The insert does not name active, so a new staff row takes that column's own default.
    TRY(db.run(
        "INSERT INTO staff (name, job_title, access_role, phone, email, address, emergency_contact, "
        "photo, joined_on, monthly_salary, pin_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        valid.name, valid.job_title, input.access_role, c.phone, c.email, c.address, c.emergency_contact,
        c.photo, c.joined_on, input.monthly_salary, valid.pin_hash));
    id = db.last_insert_rowid();
  }
  // Written through the same db handle as the save, so the audit entry commits or rolls back with
  // it.
  TRY(audit(db, "system", std::nullopt, std::nullopt, input.id ? "staff.update" : "staff.create",
            staff_detail(input, valid)));
  return id;
}

// Reads one row of kStaffColumns by position, mirroring teacher_row.
Staff staff_row(const db::Query& q) {
  Staff s;
  s.id = q.int64(0);
  s.name = q.text(1);
  s.job_title = q.opt_text(2);
  s.access_role = q.text(3);
  s.phone = q.opt_text(4);
  s.email = q.opt_text(5);
  s.address = q.opt_text(6);
  s.emergency_contact = q.opt_text(7);
  s.photo = photo_data_url(q.opt_blob(8));
  s.joined_on = q.opt_text(9);
  s.monthly_salary = q.int64(10);
  s.has_pin = q.int64(11) != 0;
  s.active = q.int64(12) != 0;
  s.pin_locked = q.int64(13) != 0;
  return s;
}

std::expected<Staff, AppError> read_staff(db::Db& db, std::int64_t id) {
  auto q = TRY(db.query("SELECT " + std::string(kStaffColumns) + " FROM staff WHERE id = ?1", id));
  if (!TRY(q.next())) return std::unexpected(AppError::failed("That person no longer exists."));
  return staff_row(q);
}

// The saved person as written, for when the committed row can't be read back.
Staff written_staff(std::int64_t id, const StaffInput& input, const ValidStaff& valid) {
  // Same fallback rule as written_teacher: an update counts as having a PIN and the lock is
  // reported clear.
  const Contact& c = valid.contact;
  return Staff{.id = id,
               .name = valid.name,
               .job_title = valid.job_title,
               .access_role = input.access_role,
               .phone = c.phone,
               .email = c.email,
               .address = c.address,
               .emergency_contact = c.emergency_contact,
               .photo = photo_data_url(c.photo),
               .joined_on = c.joined_on,
               .monthly_salary = input.monthly_salary,
               .has_pin = valid.pin_hash.has_value() || input.id.has_value(),
               .pin_locked = false,
               .active = stored_active(input.id, valid.active)};
}

}  // namespace

// Requires kPhotoPrefix and valid base64 after it; a wrong prefix and bad base64 share one
// message, and the size limit applies to the decoded bytes.
std::optional<db::Blob> check_photo(FieldErrors& errors, std::string_view field,
                                    const std::optional<std::string>& photo) {
  if (!photo) return std::nullopt;
  std::string_view text = trim_white(*photo);
  if (text.empty()) return std::nullopt;
  std::optional<db::Blob> bytes;
  if (text.starts_with(kPhotoPrefix)) bytes = decode_base64(text.substr(kPhotoPrefix.size()));
  if (!bytes) {
    errors.add_str(field, "The photo must be a JPEG picture.");
    return std::nullopt;
  }
  if (bytes->size() > kPhotoMaxBytes) {
    errors.add_str(field, "The photo is too large. Use a smaller picture.");
    return std::nullopt;
  }
  return bytes;
}

// Rebuilds the data URL form that check_photo accepts from stored bytes.
std::optional<std::string> photo_data_url(const std::optional<db::Blob>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(kPhotoPrefix) + encode_base64(*bytes);
}

// A blank PIN keeps the stored hash for an existing person and is an error for a new one; any
// other PIN must pass check_pin_rules before hashing, and a rule failure yields no hash.
std::optional<std::string> pin_for_save(FieldErrors& errors, platform::Platform& platform, bool exists,
                                        const std::optional<std::string>& pin) {
  if (is_blank(pin)) {
    if (!exists) errors.add_str("pin", kNoPinMessage);
    return std::nullopt;
  }
  auto checked = check_pin_rules(errors, "pin", *pin);
  if (!checked) return std::nullopt;
  return hash_pin(platform, *checked);
}

// Every field check runs before the first return so all problems are reported together; the
// cleaned contact is moved into valid only once there are none.
std::expected<ValidTeacher, AppError> validate_teacher(db::Db& db, platform::Platform& platform,
                                                       const TeacherInput& input, Date today,
                                                       bool pin_required) {
  FieldErrors errors;
  ValidTeacher valid;
  valid.name = required_text(errors, "name", input.name, "teacher's name", kNameMax);
  Contact contact = check_contact(errors, input.phone, input.email, input.address, input.emergency_contact,
                                  input.photo, input.joined_on);
  valid.subjects = clean_subjects(errors, input.subjects);
  check_pay(errors, input.pay_type, input.pay_rate);
  valid.pin_hash = teacher_pin(errors, platform, input, pin_required);
  // A database error here aborts validation outright instead of becoming a field error.
  TRY(check_leaving(db, errors, input, today));
  if (!errors.empty()) return std::unexpected(errors.to_error());
  // Only reached with no errors; a missing phone value is stored as empty text.
  valid.phone = contact.phone.value_or("");
  valid.email = std::move(contact.email);
  valid.address = std::move(contact.address);
  valid.emergency_contact = std::move(contact.emergency_contact);
  valid.photo = std::move(contact.photo);
  valid.joined_on = std::move(contact.joined_on);
  valid.active = input.active.value_or(true);
  return valid;
}

// On update the subject list is replaced by deleting then inserting, which keeps teacher_subjects
// rows in valid.subjects order.
std::expected<std::int64_t, DbError> write_teacher(db::Db& db, const TeacherInput& input,
                                                   const ValidTeacher& valid) {
  std::int64_t id = 0;
  if (input.id) {
    // Same PIN rule as write_staff: only a new hash resets failed_pins and clears locked_at.
    TRY(
        db.run("UPDATE teachers SET name = ?1, phone = ?2, email = ?3, address = ?4, emergency_contact = ?5, "
               "photo = ?6, joined_on = ?7, pay_type = ?8, pay_rate = ?9, active = ?10, "
               "pin_hash = coalesce(?11, pin_hash), "
               "failed_pins = CASE WHEN ?11 IS NULL THEN failed_pins ELSE 0 END, "
               "locked_at = CASE WHEN ?11 IS NULL THEN locked_at ELSE NULL END WHERE id = ?12",
               valid.name, valid.phone, valid.email, valid.address, valid.emergency_contact, valid.photo,
               valid.joined_on, input.pay_type, input.pay_rate, valid.active, valid.pin_hash, *input.id));
    if (db.changes() == 0) return std::unexpected(AppError::failed("That teacher no longer exists."));
    id = *input.id;
    TRY(db.run("DELETE FROM teacher_subjects WHERE teacher_id = ?1", id));
  } else {
    // New teachers are inserted with active = 1 regardless of input.
    TRY(
        db.run("INSERT INTO teachers (name, phone, email, address, emergency_contact, photo, joined_on, "
               "pay_type, pay_rate, pin_hash, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)",
               valid.name, valid.phone, valid.email, valid.address, valid.emergency_contact, valid.photo,
               valid.joined_on, input.pay_type, input.pay_rate, valid.pin_hash));
    id = db.last_insert_rowid();
  }
  for (const std::string& subject : valid.subjects)
    TRY(db.run("INSERT INTO teacher_subjects (teacher_id, subject) VALUES (?1, ?2)", id, subject));
  TRY(audit(db, "system", std::nullopt, std::nullopt, input.id ? "teacher.update" : "teacher.create",
            teacher_detail(input, valid)));
  return id;
}

std::expected<Teacher, AppError> save_teacher(db::Db& db, platform::Platform& platform,
                                              const TeacherInput& input, std::int64_t year_id, Date today) {
  // pin_required is true here, so a new teacher must be given a PIN.
  ValidTeacher valid = TRY(validate_teacher(db, platform, input, today, true));
  std::int64_t id = TRY(in_transaction(db, [&](db::Db& tx) { return write_teacher(tx, input, valid); }));
  // The save is committed: an error now would invite a second save of the same teacher.
  auto saved = read_teacher(db, id, year_id);
  if (!saved) return written_teacher(id, input, valid);
  return std::move(*saved);
}

std::expected<std::vector<Teacher>, AppError> list_teachers(db::Db& db, std::int64_t year_id) {
  std::vector<Teacher> teachers;
  {
    // Active teachers come first, then by name ignoring case, with id breaking ties.
    auto q = TRY(db.query("SELECT " + std::string(kTeacherColumns) +
                          " FROM teachers ORDER BY active DESC, name COLLATE NOCASE, id"));
    while (TRY(q.next()))
      teachers.push_back(teacher_row(q));
  }
  TRY(teacher_extras(db, teachers, year_id, std::nullopt));
  return teachers;
}

// Non-owners get pay_rate 0 for every teacher; pay_type is left in place.
void hide_teacher_pay(std::vector<Teacher>& teachers, AccessRole role) {
  if (role == AccessRole::Owner) return;
  for (Teacher& t : teachers)
    t.pay_rate = 0;
}

std::expected<Staff, AppError> save_staff(db::Db& db, platform::Platform& platform, const StaffInput& input) {
  ValidStaff valid = TRY(validate_staff(db, platform, input));
  std::int64_t id = TRY(in_transaction(db, [&](db::Db& tx) { return write_staff(tx, input, valid); }));
  // The save is committed: an error now would invite a second save of the same person.
  auto saved = read_staff(db, id);
  if (!saved) return written_staff(id, input, valid);
  return std::move(*saved);
}

std::expected<std::vector<Staff>, AppError> list_staff(db::Db& db) {
  std::vector<Staff> staff;
  // access_role DESC puts owner before office among rows with the same active flag, since "owner"
  // sorts after "office".
  auto q = TRY(db.query("SELECT " + std::string(kStaffColumns) +
                        " FROM staff ORDER BY active DESC, access_role DESC, name COLLATE NOCASE, id"));
  while (TRY(q.next()))
    staff.push_back(staff_row(q));
  return staff;
}

// Same rule as hide_teacher_pay, applied to monthly_salary.
void hide_staff_pay(std::vector<Staff>& staff, AccessRole role) {
  if (role == AccessRole::Owner) return;
  for (Staff& s : staff)
    s.monthly_salary = 0;
}

}  // namespace quorva
