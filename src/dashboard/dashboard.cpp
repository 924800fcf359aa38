/*
 * Builds every dashboard figure for one date. The current year is read first; the figures are then
 * read in two read transactions. Between them, accepted_ip may write in a transaction of its own,
 * so it cannot sit inside either read. Money for the year, salaries and the backup state are added
 * only for an owner, through add_owner_figures. absent_today, locked_pins and backup_status are
 * the smaller readers the build uses.
 */
#include "dashboard/dashboard.hpp"

#include <algorithm>

#include "backup/backup_keys.hpp"
#include "base/result.hpp"
#include "calendar/years.hpp"
#include "dashboard/activity.hpp"
#include "fees/fees.hpp"
#include "phone/phone.hpp"
#include "salary/salary.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// Lists only students marked present = 0 in sessions on the date. The final keys, se.id and st.id,
// settle ties left by equal times, codes and names.
constexpr std::string_view kAbsentSql =
    "SELECT st.id, st.name, st.class, st.parent_name, st.parent_phone, st.msg_lang, b.id, b.code, "
    "se.start_time "
    "FROM sessions se "
    "JOIN student_attendance sa ON sa.session_id = se.id "
    "JOIN batches b ON b.id = se.batch_id "
    "JOIN students st ON st.id = sa.student_id "
    "WHERE se.date = ?1 AND sa.present = 0 "
    "ORDER BY se.start_time, b.code, st.name COLLATE NOCASE, se.id, st.id";

// UNION ALL keeps a name that appears in both tables, or twice in one.
constexpr std::string_view kLockedPinsSql =
    "SELECT name FROM teachers WHERE active = 1 AND locked_at IS NOT NULL "
    "UNION ALL SELECT name FROM staff WHERE active = 1 AND locked_at IS NOT NULL";

// The owner's part: the backups and this month's unpaid salaries.
std::expected<void, AppError> add_owner_figures(Dashboard& out, db::Db& db, platform::Platform& platform,
                                                const std::filesystem::path& data_dir, Date today) {
  const std::string centre = TRY(backup_centre_name(db));
  const std::vector<Destination> destinations = backup_destinations(platform, data_dir, centre);
  const bool has_password = TRY(backup_key_material(db)).has_value();
  out.backup = backup_status(destinations, has_password);
  // The first seven characters of the date's text are passed as the month.
  const auto [due, unpaid] = TRY(unpaid_salary_total(db, date_text(today).substr(0, 7)));
  out.salary_due = due;
  out.salary_unpaid = unpaid;
  return {};
}

// Runs reads in one read transaction: the engine takes its locks on the file once rather than for each
// of the hundreds of statements, and every figure comes from one state of the database.
template <class Work>
std::expected<void, AppError> in_one_read(db::Db& db, Work&& work) {
  // If work fails, TRY returns before commit is reached.
  Transaction read = TRY(Transaction::begin(db));
  TRY(work());
  TRY(read.commit());
  return {};
}

}  // namespace

// The column order of kAbsentSql must match the order of AbsentRow's fields in the initializer
// below.
std::expected<std::vector<AbsentRow>, DbError> absent_today(db::Db& db, Date date) {
  auto q = TRY(db.query(kAbsentSql, date_text(date)));
  std::vector<AbsentRow> rows;
  while (TRY(q.next()))
    rows.push_back({q.int64(0), q.text(1), q.text(2), q.opt_text(3), q.opt_text(4), q.opt_text(5), q.int64(6),
                    q.text(7), q.text(8)});
  return rows;
}

std::expected<std::vector<std::string>, DbError> locked_pins(db::Db& db) {
  auto q = TRY(db.query(kLockedPinsSql));
  std::vector<std::string> names;
  while (TRY(q.next()))
    names.push_back(q.text(0));
  return names;
}

// Moments are compared as text, so their format must sort the same way as time does. Destinations
// whose last result is an error are ignored even if they have a moment.
std::optional<std::string> last_backup_at(std::span<const Destination> destinations) {
  std::optional<std::string> newest;
  for (const Destination& d : destinations)
    if (!d.last.error && d.last.at && (!newest || *d.last.at > *newest)) newest = d.last.at;
  return newest;
}

BackupStatus backup_status(std::span<const Destination> destinations, bool has_password) {
  BackupStatus status;
  status.has_password = has_password;
  status.last_at = last_backup_at(destinations);
  for (const Destination& d : destinations)
    if (d.last.error) status.failing.push_back(d.root);
  // True when any destination is a Drive, whatever its last result.
  status.drive_found =
      std::ranges::any_of(destinations, [](const Destination& d) { return d.place == BackupPlace::Drive; });
  return status;
}

std::expected<Dashboard, AppError> dashboard_of(db::Db& db, platform::Platform& platform,
                                                const std::filesystem::path& data_dir, Viewer viewer,
                                                Date today) {
  Dashboard out;
  const Year year = TRY(current_year(db, today));
  bool approved = false;
  TRY(in_one_read(db, [&]() -> std::expected<void, AppError> {
    out.day = TRY(day_classes(db, year.id, today, today));
    const FeeTotals totals = TRY(year_fee_totals(db, year.id, today));
    out.collected_today = totals.collected_today;
    out.payments_today = totals.payments_today;
    out.students_behind = totals.students_behind;
    if (viewer == Viewer::Owner) {
      out.collected_year = totals.collected_year;
      out.overdue_amount = totals.overdue_amount;
      TRY(add_owner_figures(out, db, platform, data_dir, today));
    }
    const std::vector<Device> devices = TRY(list_devices(db));
    // Counts only Pending devices; approved records whether any device is Approved, for
    // accepted_ip.
    out.phones_waiting = std::ranges::count(devices, DeviceStatus::Pending, &Device::status);
    approved =
        std::ranges::any_of(devices, [](const Device& d) { return d.status == DeviceStatus::Approved; });
    return {};
  }));
  // It may store the PC's address, in a transaction of its own.
  out.network = TRY(accepted_ip(db, platform, approved));
  // This second read sees any address accepted_ip has just stored.
  TRY(in_one_read(db, [&]() -> std::expected<void, AppError> {
    out.pins_locked = TRY(locked_pins(db));
    out.absent = TRY(absent_today(db, today));
    out.activity = TRY(recent_activity(db, viewer == Viewer::Owner));
    return {};
  }));
  return out;
}

}  // namespace quorva
