/*
 * Saves and lists the centre's office staff. save_staff runs validate_staff, which gathers every
 * field error and, for an existing row, refuses a change that would leave no active owner.
 * write_staff then inserts or updates the row and writes an audit entry inside one transaction.
 * The committed row is read back through the same column list that list_staff uses, and staff_row
 * maps those columns by position. hide_staff_pay is applied to a listing afterwards, depending on
 * the caller's role.
 */
#include "people/staff.hpp"

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/validation.hpp"
#include "people/person_fields.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::size_t kJobTitleMax = 60;
constexpr std::int64_t kSalaryMax = 500000;

// staff_row reads these columns by position, so the order here and there must match. The PIN hash
// and lock time come back only as 0/1 flags, never as values.
constexpr std::string_view kStaffColumns =
    "id, name, job_title, access_role, phone, email, address, emergency_contact, photo, joined_on, "
    "monthly_salary, pin_hash IS NOT NULL, active, locked_at IS NOT NULL";

// A save that would leave no active owner is refused on accessRole.
std::expected<void, DbError> keep_an_owner(db::Db& db, FieldErrors& errors, std::int64_t id,
                                           std::string_view role, bool active) {
  // This is 1 when the row is an active owner now. A missing row yields no value, which is taken
  // as 0, so the check then passes.
  auto owner_now =
      TRY(db.one_int("SELECT access_role = 'owner' AND active = 1 FROM staff WHERE id = ?1", id));
  // Only demoting or deactivating a current owner needs the count: for example an active owner
  // saved with role "office", or with active false.
  if (owner_now.value_or(0) == 0 || (role == "owner" && active)) return {};
  auto others = TRY(
      db.one_int("SELECT count(*) FROM staff WHERE access_role = 'owner' AND active = 1 AND id <> ?1", id));
  // The refusal is added as a field error rather than returned, so it is shown together with the
  // other field errors.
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
  bool active = true;
};

std::expected<ValidStaff, AppError> validate_staff(db::Db& db, platform::Platform& platform,
                                                   const StaffInput& input) {
  FieldErrors errors;
  ValidStaff valid;
  valid.name = required_text(errors, "name", input.name, "name", kPersonNameMax);
  valid.job_title = optional_text(errors, "jobTitle", input.job_title, "job title", kJobTitleMax);
  if (input.access_role != "owner" && input.access_role != "office")
    errors.add_str("accessRole", "Choose what this person can do in the app.");
  valid.contact = check_contact(errors, input.phone, input.email, input.address, input.emergency_contact,
                                input.photo, input.joined_on);
  amount_in_range(errors, "monthlySalary", input.monthly_salary, "monthly salary", 0, kSalaryMax);
  // No hash means no new PIN; write_staff then keeps the stored hash and its lock state.
  valid.pin_hash = pin_for_save(errors, platform, input.id.has_value(), input.pin);
  valid.active = input.active.value_or(true);
  // A new row can't remove an owner, so only updates are checked. A database failure ends
  // validation through TRY, while a broken rule only adds an error.
  if (input.id) TRY(keep_an_owner(db, errors, *input.id, input.access_role, valid.active));
  if (!errors.empty()) return std::unexpected(errors.to_error());
  return valid;
}

// The audit detail holds only whether the PIN changed, never the PIN or its hash, and no contact
// fields.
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
    // ?12 is the new hash or NULL. A new hash also resets failed_pins to 0 and clears locked_at,
    // so setting a PIN unlocks the person; NULL leaves all three as stored.
    TRY(db.run(
        "UPDATE staff SET name = ?1, job_title = ?2, access_role = ?3, phone = ?4, email = ?5, "
        "address = ?6, emergency_contact = ?7, photo = ?8, joined_on = ?9, monthly_salary = ?10, "
        "active = ?11, pin_hash = coalesce(?12, pin_hash), "
        "failed_pins = CASE WHEN ?12 IS NULL THEN failed_pins ELSE 0 END, "
        "locked_at = CASE WHEN ?12 IS NULL THEN locked_at ELSE NULL END WHERE id = ?13",
        valid.name, valid.job_title, input.access_role, c.phone, c.email, c.address, c.emergency_contact,
        c.photo, c.joined_on, input.monthly_salary, valid.active, valid.pin_hash, *input.id));
    // No row changed means no row has this id, for example because it was removed after
    // validation.
    if (db.changes() == 0) return std::unexpected(AppError::failed("That person no longer exists."));
    id = *input.id;
  } else {
    TRY(db.run(
        "INSERT INTO staff (name, job_title, access_role, phone, email, address, emergency_contact, "
        "photo, joined_on, monthly_salary, pin_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        valid.name, valid.job_title, input.access_role, c.phone, c.email, c.address, c.emergency_contact,
        c.photo, c.joined_on, input.monthly_salary, valid.pin_hash));
    // active is not in the column list, so a new row takes the column's default.
    id = db.last_insert_rowid();
  }
  // The audit entry goes through the same handle as the write, so it belongs to the same
  // transaction.
  TRY(audit(db, "system", std::nullopt, std::nullopt, input.id ? "staff.update" : "staff.create",
            staff_detail(input, valid)));
  return id;
}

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
  const Contact& c = valid.contact;
  // Without the stored row, has_pin counts either a new hash or any update as having a PIN, and
  // pin_locked is false.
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

std::expected<Staff, AppError> save_staff(db::Db& db, platform::Platform& platform, const StaffInput& input) {
  ValidStaff valid = TRY(validate_staff(db, platform, input));
  std::int64_t id = TRY(in_transaction(db, [&](db::Db& tx) { return write_staff(tx, input, valid); }));
  // The save is committed: an error now would invite a second save of the same person.
  auto saved = read_staff(db, id);
  // A failed read-back after the commit still answers with success, built from the validated
  // input.
  if (!saved) return written_staff(id, input, valid);
  return std::move(*saved);
}

std::expected<std::vector<Staff>, AppError> list_staff(db::Db& db) {
  std::vector<Staff> staff;
  auto q = TRY(db.query("SELECT " + std::string(kStaffColumns) +
                        " FROM staff ORDER BY active DESC, access_role DESC, name COLLATE NOCASE, id"));
  while (TRY(q.next()))
    staff.push_back(staff_row(q));
  return staff;
}

void hide_staff_pay(std::vector<Staff>& staff, AccessRole role) {
  // Owners see real salaries. For everyone else, a hidden salary and a real 0 look the same.
  if (role == AccessRole::Owner) return;
  for (Staff& s : staff)
    s.monthly_salary = 0;
}

}  // namespace quorva
