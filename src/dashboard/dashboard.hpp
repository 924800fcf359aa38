// dashboard: the office's first screen in one answer: today's classes and absentees, the money
// figures, phones, locked PINs, network warnings, backups and recent activity.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "attendance/attendance.hpp"
#include "backup/destinations.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "dashboard/activity_lines.hpp"
#include "phone/network.hpp"
#include "store/db.hpp"

namespace quorva {

namespace platform {
class Platform;
}

// A student marked absent in one of the day's classes.
struct AbsentRow {
  std::int64_t student_id = 0;
  std::string name;
  std::string class_name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::optional<std::string> msg_lang;
  std::int64_t batch_id = 0;
  std::string batch_code;
  std::string start_time;
  bool operator==(const AbsentRow&) const = default;
};

// The state of the backups, for an owner.
struct BackupStatus {
  bool has_password = false;
  std::optional<std::string> last_at;  // the newest successful backup over all destinations
  std::vector<std::string> failing;    // roots whose last result is an error, in destination order
  bool drive_found = false;
  bool operator==(const BackupStatus&) const = default;
};

// The dashboard's answer. Figures an office user may not see are 0, and the backup null.
struct Dashboard {
  AttendanceDay day;
  std::vector<AbsentRow> absent;
  std::vector<ActivityItem> activity;
  std::int64_t collected_year = 0;
  std::int64_t overdue_amount = 0;
  std::int64_t salary_due = 0;
  std::int64_t salary_unpaid = 0;
  std::int64_t collected_today = 0;
  std::int64_t payments_today = 0;
  std::int64_t students_behind = 0;
  std::int64_t phones_waiting = 0;
  std::vector<std::string> pins_locked;
  std::optional<BackupStatus> backup;
  std::vector<NetworkWarning> network;
};

// Whose dashboard it is: an owner sees the year's money, salaries and backups.
enum class Viewer { Office, Owner };

// The absences of the classes on the date: by start time, batch code, then name ignoring case.
[[nodiscard]] std::expected<std::vector<AbsentRow>, DbError> absent_today(db::Db& db, Date date);
// The names of active teachers, then active staff, whose PIN is locked.
[[nodiscard]] std::expected<std::vector<std::string>, DbError> locked_pins(db::Db& db);
// The newest moment among destinations whose last result succeeded, or nothing.
std::optional<std::string> last_backup_at(std::span<const Destination> destinations);
// The backup state an owner sees, from the destinations and whether a password is set.
BackupStatus backup_status(std::span<const Destination> destinations, bool has_password);
// Every figure of the dashboard as of today, the one date all its parts use. The caller holds the
// database lock for the whole call, which also reads the backup files of the data folder.
[[nodiscard]] std::expected<Dashboard, AppError> dashboard_of(db::Db& db, platform::Platform& platform,
                                                              const std::filesystem::path& data_dir,
                                                              Viewer viewer, Date today);

}  // namespace quorva
