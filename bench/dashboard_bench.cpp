// The dashboard on the large centre, for the owner and for an office user; its recent activity and
// absentees alone; each of its parts; and the floor under it: the same rows read by bare statements
// in their best set form, stepped to the end with nothing built. The backups are set up as an owner
// finds them: a password, a chosen folder whose last backup failed, and a success on this PC.
#include <fmt/format.h>

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "attendance/attendance.hpp"
#include "backup/backup_keys.hpp"
#include "backup/destinations.hpp"
#include "base/dates.hpp"
#include "bench_centre.hpp"
#include "dashboard/activity.hpp"
#include "dashboard/dashboard.hpp"
#include "fees/fees.hpp"
#include "phone/network.hpp"
#include "phone/phone.hpp"
#include "salary/salary.hpp"
#include "store/settings.hpp"

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, or gives nothing when it does not exist, so that put_back can
// tell a missing file from an empty one; an error while checking for it also counts as missing.
std::optional<std::string> file_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Undoes a scene's writes from what file_text saw: with nothing, the file is removed (its error
// swallowed through ec); with text, the file is rewritten whole in binary mode so the bytes come
// back unchanged.
void put_back(const fs::path& path, const std::optional<std::string>& text) {
  std::error_code ec;
  if (!text) {
    fs::remove(path, ec);
    return;
  }
  std::ofstream(path, std::ios::binary) << *text;
}

// The backups as the dashboard should find them, for the length of one benchmark; what the other
// benchmarks of the run see is put back after it.
class BackupScene {
 public:
  // Saves both backup files and whether key material was stored before touching anything. It sets
  // a password only when there was none, points the config at a drive folder under the bench root,
  // and writes a state in which that drive folder's last backup failed and this PC's folder
  // succeeded.
  explicit BackupScene(benchmark::State& state) {
    AppState& app = *large_centre().app().state();
    const fs::path dir = app.data_dir;
    config_ = file_text(dir / kBackupConfigFile);
    stored_ = file_text(dir / kBackupStateFile);
    const fs::path drive = large_centre().root() / "drive";
    std::string centre;
    {
      auto db = app.db.lock();
      // A read error counts as no password, so the scene then sets one and its destructor deletes
      // the key rows again.
      had_password_ = backup_key_material(**db).value_or(std::nullopt).has_value();
      // An unreadable name becomes empty. It only serves to place the failed entry under the drive
      // folder that backup_folder_in gives for the centre.
      centre = backup_centre_name(**db).value_or("");
    }
    if (!had_password_) set_password(state);
    (void)save_backup_config(dir, {drive.string()});
    (void)save_backup_state(
        dir,
        {{path_text(backup_folder_in(centre, drive)),
          Last{"2026-11-16T11:00:00", std::nullopt, std::nullopt, "The folder could not be written."}},
         {path_text(dir / kThisPcFolder), Last{"2026-11-15T21:00:00", "ab12", "backup.qbk", std::nullopt}}});
  }
  // Puts both files back as the constructor found them. It deletes the two key rows only when this
  // scene added them, so a centre that already had a password keeps it for the benchmarks after
  // this one.
  ~BackupScene() {
    AppState& app = *large_centre().app().state();
    put_back(app.data_dir / kBackupConfigFile, config_);
    put_back(app.data_dir / kBackupStateFile, stored_);
    if (had_password_) return;
    auto db = app.db.lock();
    (void)(**db).run("DELETE FROM settings WHERE key IN ('backup.public_key', 'backup.salt')");
  }

 private:
  // The password is set once through its command; later scenes put back the key rows it stored.
  static void set_password(benchmark::State& state) {
    // Kept for the whole run. The first scene runs the command untimed and reads back the two rows
    // it stored (an unreadable row becomes ""); each later scene, whose predecessor's destructor
    // deleted them, writes the same values straight back instead of running the command again.
    static std::optional<std::pair<std::string, std::string>> rows;
    AppState& app = *large_centre().app().state();
    if (!rows) {
      // Untimed, so the password command's cost never enters the benchmark's figure.
      call_untimed(state, "backup_password",
                   R"({"current":null,"password":"bench password","again":"bench password"})");
      auto db = app.db.lock();
      rows = {get_setting(**db, "backup.public_key").value_or(std::nullopt).value_or(""),
              get_setting(**db, "backup.salt").value_or(std::nullopt).value_or("")};
      return;
    }
    auto db = app.db.lock();
    (void)set_setting(**db, "backup.public_key", rows->first);
    (void)set_setting(**db, "backup.salt", rows->second);
  }

  // nullopt means the file did not exist, and put_back then removes whatever the scene wrote.
  std::optional<std::string> config_;
  std::optional<std::string> stored_;
  // Decides in the destructor whether the key rows are this scene's to delete.
  bool had_password_ = false;
};

// Signs in an office user for the length of one benchmark, then the owner again.
class OfficeSignIn {
 public:
  // Remembers whoever is signed in, then signs in the active office staff member with the lowest
  // id; with no such row, or a failed read, id 0 is used.
  OfficeSignIn() {
    AppState& app = *large_centre().app().state();
    owner_ = current_user(app);
    std::optional<std::int64_t> id;
    {
      auto db = app.db.lock();
      id = (**db)
               .one_int("SELECT id FROM staff WHERE access_role = 'office' AND active = 1 ORDER BY id")
               .value_or(std::nullopt);
    }
    set_user(app, OfficeUser{id.value_or(0), "Office", AccessRole::Office});
  }
  // Restores the user saved by the constructor, so the benchmarks after this one run as before.
  ~OfficeSignIn() { set_user(*large_centre().app().state(), owner_); }

 private:
  std::optional<OfficeUser> owner_;
};

// Argument 1 times the command for the owner left signed in, 0 for an office user. The sign-in is
// declared after the scene, so it is undone first and the scene's files and keys are restored
// last.
void BM_Dashboard(benchmark::State& state) {
  BackupScene scene(state);
  std::optional<OfficeSignIn> office;
  if (state.range(0) == 0) office.emplace();
  run_command(state, "dashboard");
  state.SetLabel(state.range(0) == 1 ? "owner" : "office staff");
}

// A part of the dashboard on its own, under the lock as the command holds it.
template <class Part>
void time_part(benchmark::State& state, Part part) {
  // The lock is taken once, outside the loop, so each iteration times only the part's own reads
  // and building. A failed part ends the benchmark with its error instead of timing the error
  // path, and DoNotOptimize keeps the result from being dropped.
  auto db = large_centre().app().state()->db.lock();
  for (auto _ : state) {
    auto done = part(**db);
    if (!done) {
      state.SkipWithError(AppError(done.error()).message().c_str());
      break;
    }
    benchmark::DoNotOptimize(&*done);
  }
}

// The current year's id, which the floor statements bind as ?1 and the timed parts filter by.
std::int64_t year_id() {
  return large_centre().current_year().id;
}

void BM_RecentActivity(benchmark::State& state) {
  time_part(state, [](db::Db& db) { return recent_activity(db, true); });
}
// After timing, time_part's lock is released, so the count is read again under a fresh lock and
// reported as a counter; a run with nobody absent shows 0.
void BM_AbsentToday(benchmark::State& state) {
  time_part(state, [](db::Db& db) { return absent_today(db, today_date()); });
  auto db = large_centre().app().state()->db.lock();
  state.counters["absent"] = static_cast<double>(absent_today(**db, today_date())->size());
}
// Today is passed as both dates, so the counter reports the classes of the one day.
void BM_DayClasses(benchmark::State& state) {
  time_part(state, [](db::Db& db) { return day_classes(db, year_id(), today_date(), today_date()); });
  auto db = large_centre().app().state()->db.lock();
  state.counters["classes"] =
      static_cast<double>(day_classes(**db, year_id(), today_date(), today_date())->classes.size());
}
// Times the two steps behind the fee figures together: the year's fee rows, then the totals built
// from them. A failure of the first step is passed on as the lambda's error.
void BM_FeeFigures(benchmark::State& state) {
  time_part(state, [](db::Db& db) -> std::expected<FeeTotals, AppError> {
    const auto rows = year_fee_rows(db, year_id(), today_date());
    if (!rows) return std::unexpected(rows.error());
    return fee_totals(db, year_id(), *rows, today_date());
  });
  auto db = large_centre().app().state()->db.lock();
  const auto rows = year_fee_rows(**db, year_id(), today_date());
  const auto totals = fee_totals(**db, year_id(), *rows, today_date());
  state.counters["payments_today"] = static_cast<double>(totals->payments_today);
}
// Only the year-and-month part of today's date text is passed, the first seven characters.
void BM_UnpaidSalaries(benchmark::State& state) {
  time_part(state, [](db::Db& db) { return unpaid_salary_total(db, date_text(today_date()).substr(0, 7)); });
}
// The platform is taken outside the loop and captured by reference. The devices list is read only
// for its cost; the warnings are what each iteration returns, with accepted_ip's error wrapped as
// an AppError.
void BM_PhonesAndNetwork(benchmark::State& state) {
  platform::Platform& platform = large_centre().app().platform();
  time_part(state, [&](db::Db& db) -> std::expected<std::vector<NetworkWarning>, AppError> {
    const auto devices = list_devices(db);
    if (!devices) return std::unexpected(devices.error());
    auto warnings = accepted_ip(db, platform, true);
    if (!warnings) return std::unexpected(AppError(warnings.error()));
    return std::move(*warnings);
  });
}
// Files only: the chosen folder, the removable drives and the state file, read under the lock.
void BM_BackupDestinations(benchmark::State& state) {
  BackupScene scene(state);
  AppHandle& app = large_centre().app();
  for (auto _ : state) {
    auto list = backup_destinations(app.platform(), app.state()->data_dir, "Bright Future");
    benchmark::DoNotOptimize(list.data());
  }
}

// The floor: each statement prepared once and stepped to its end, reading what the dashboard reads
// in the fewest statements a set-at-a-time reader would use; no record is built.
struct Statement {
  std::string_view sql;
  // Statements marked true are prepared only for the owner's run of BM_DashboardSqlFloor.
  bool owner_only = false;
};

// Every statement shares one numbering of values: ?1 the year's id, ?2 today's date text, ?3
// today's weekday, ?4 the month's first day and ?5 the next month's. A new statement must keep
// these numbers, since bind fills them by position. The payments-today bound `< ?2 || 'U'` admits
// any text that starts with the day followed by a character below 'U', such as a timestamp's 'T'.
const Statement kFloor[] = {
    {"SELECT id, name, starts_on, ends_on FROM academic_years WHERE is_current = 1"},
    // Today's classes: the batches meeting today with their teacher and times, the day's saved classes
    // with their counts, the day's registers counted, and the holiday.
    {"SELECT b.id, b.code, b.class, b.subject, b.label, b.room, b.capacity, b.start_date, b.end_date, "
     "b.teacher_id, t.name, tt.start_time, tt.end_time FROM batches b "
     "JOIN timetable tt ON tt.batch_id = b.id AND tt.weekday = ?3 JOIN teachers t ON t.id = b.teacher_id "
     "WHERE b.academic_year_id = ?1 AND b.active = 1 AND b.start_date <= ?2 AND b.end_date >= ?2"},
    {"SELECT se.id, se.batch_id, se.teacher_id, t.name, se.is_substitute, se.saved_at, se.device_id, "
     "sum(a.present), count(a.present) FROM sessions se JOIN teachers t ON t.id = se.teacher_id "
     "LEFT JOIN student_attendance a ON a.session_id = se.id WHERE se.date = ?2 GROUP BY se.id"},
    {"SELECT bs.batch_id, count(*) FROM batches b JOIN timetable tt ON tt.batch_id = b.id AND tt.weekday = "
     "?3 "
     "JOIN batch_students bs ON bs.batch_id = b.id JOIN students s ON s.id = bs.student_id "
     "WHERE b.academic_year_id = ?1 AND b.active = 1 AND bs.joined_on <= ?2 "
     "AND (bs.left_on IS NULL OR bs.left_on > ?2) AND (s.active = 1 OR s.left_on > ?2) GROUP BY bs.batch_id"},
    {"SELECT name FROM holidays WHERE date = ?2"},
    // The year's fee rows and totals.
    {"SELECT id, name, class, parent_name, parent_phone, msg_lang, active, admission_date, discount "
     "FROM students"},
    {"SELECT bs.student_id, bs.batch_id, b.plan_id, bs.fee, bs.joined_on FROM batches b "
     "JOIN batch_students bs ON bs.batch_id = b.id WHERE b.academic_year_id = ?1 AND bs.left_on IS NULL"},
    {"SELECT student_id, amount, as_of, covers_to FROM opening_balances WHERE academic_year_id = ?1"},
    {"SELECT student_id, sum(amount) FROM payments WHERE academic_year_id = ?1 AND cancelled_at IS NULL "
     "GROUP BY student_id"},
    {"SELECT plan_id, due_date, percent FROM instalment_plan_parts "
     "WHERE plan_id IN (SELECT plan_id FROM batches WHERE academic_year_id = ?1)"},
    {"SELECT sum(amount), count(*) FROM payments WHERE academic_year_id = ?1 AND cancelled_at IS NULL "
     "AND paid_at >= ?2 AND paid_at < ?2 || 'U'"},
    // The owner's: the centre's name and key material, and this month's salary list.
    {"SELECT key, value FROM settings WHERE key IN ('setup.completed_at', 'centre.name', 'centre.address', "
     "'centre.phone', 'centre.accent', 'centre.logo', 'backup.public_key', 'backup.salt')",
     true},
    {"SELECT id, name, pay_type, pay_rate FROM teachers WHERE active = 1", true},
    {"SELECT teacher_id, subject FROM teacher_subjects", true},
    {"SELECT id, name, job_title, monthly_salary FROM staff WHERE active = 1", true},
    {"SELECT teacher_id, count(*), sum((CAST(substr(end_time, 1, 2) AS INTEGER) * 60 + "
     "CAST(substr(end_time, 4, 2) AS INTEGER)) - (CAST(substr(start_time, 1, 2) AS INTEGER) * 60 + "
     "CAST(substr(start_time, 4, 2) AS INTEGER))) FROM sessions WHERE date >= ?4 AND date < ?5 GROUP BY "
     "teacher_id",
     true},
    {"SELECT teacher_id, staff_id, count(*) FROM unpaid_leave WHERE date >= ?4 AND date < ?5 "
     "GROUP BY teacher_id, staff_id",
     true},
    {"SELECT teacher_id, staff_id, sum(amount) FROM salary_advances WHERE given_on <= ?2 "
     "GROUP BY teacher_id, staff_id",
     true},
    {"SELECT teacher_id, staff_id, sum(advances) FROM salary_payments GROUP BY teacher_id, staff_id", true},
    {"SELECT teacher_id, staff_id, id, gross, deductions, advances, net, paid_at FROM salary_payments "
     "WHERE month = substr(?4, 1, 7)",
     true},
    // Phones, the address given to them, locked PINs, absentees and the activity.
    {"SELECT d.id, d.teacher_id, t.name, d.label, d.status, d.created_at, d.decided_at, d.last_seen "
     "FROM teacher_devices d JOIN teachers t ON t.id = d.teacher_id"},
    {"SELECT value FROM settings WHERE key = 'network.ip'"},
    {"SELECT name FROM teachers WHERE active = 1 AND locked_at IS NOT NULL "
     "UNION ALL SELECT name FROM staff WHERE active = 1 AND locked_at IS NOT NULL"},
    {"SELECT st.id, st.name, st.class, st.parent_name, st.parent_phone, st.msg_lang, b.id, b.code, "
     "se.start_time "
     "FROM sessions se JOIN student_attendance sa ON sa.session_id = se.id JOIN batches b ON b.id = "
     "se.batch_id "
     "JOIN students st ON st.id = sa.student_id WHERE se.date = ?2 AND sa.present = 0 "
     "ORDER BY se.start_time, b.code, st.name COLLATE NOCASE"},
    {"SELECT a.at, a.actor_kind, coalesce(st.name, t.name), a.action, a.detail, s.name FROM audit_log a "
     "LEFT JOIN staff st ON a.actor_kind = 'staff' AND st.id = a.actor_id "
     "LEFT JOIN teachers t ON a.actor_kind = 'teacher' AND t.id = a.actor_id "
     "LEFT JOIN students s ON a.entity = 'student' AND s.id = a.entity_id "
     "WHERE a.action NOT IN ('sign_in', 'sign_out') ORDER BY a.id DESC LIMIT 300"},
};

// One floor statement prepared on the connection, with the values it names bound by number.
class FloorStatement {
 public:
  // The length is passed, so the view need not end in a null character. On failure sqlite leaves
  // stmt_ null, the message is kept, and the destructor's finalize of null does nothing.
  FloorStatement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      error_ = sqlite3_errmsg(db);
  }
  // Copies are deleted so that only one owner finalizes the handle; the benchmark holds each
  // statement through unique_ptr.
  FloorStatement(const FloorStatement&) = delete;
  FloorStatement& operator=(const FloorStatement&) = delete;
  ~FloorStatement() { sqlite3_finalize(stmt_); }
  const std::string& error() const { return error_; }

  // Binds only up to the statement's highest parameter number, so a statement using just ?1 gets
  // the year alone. Text is bound SQLITE_STATIC, so the strings must outlive every step.
  // sqlite3_reset keeps bindings, so binding once serves every run.
  void bind(std::int64_t year, const std::string& day, int weekday, const std::string& month_start,
            const std::string& month_end) {
    const int count = sqlite3_bind_parameter_count(stmt_);
    if (count >= 1) sqlite3_bind_int64(stmt_, 1, year);
    if (count >= 2) sqlite3_bind_text(stmt_, 2, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
    if (count >= 3) sqlite3_bind_int(stmt_, 3, weekday);
    if (count >= 4)
      sqlite3_bind_text(stmt_, 4, month_start.data(), static_cast<int>(month_start.size()), SQLITE_STATIC);
    if (count >= 5)
      sqlite3_bind_text(stmt_, 5, month_end.data(), static_cast<int>(month_end.size()), SQLITE_STATIC);
  }
  // Steps to the end; the number of rows, or -1 on an error.
  std::int64_t run() {
    // Steps until sqlite stops giving rows, then resets so the next pass starts over with the same
    // bindings. Any end other than SQLITE_DONE returns -1.
    std::int64_t rows = 0;
    int rc = 0;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW)
      ++rows;
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE ? rows : -1;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// Argument 1 prepares every statement, 0 skips the owner's. For any day in November, month_start
// is the first of November and month_end the first of December; year_month arithmetic rolls
// December over to January of the next year.
void BM_DashboardSqlFloor(benchmark::State& state) {
  const bool owner = state.range(0) == 1;
  const Date today = today_date();
  const std::string day = date_text(today);
  const std::chrono::year_month month = today.year() / today.month();
  const std::string month_start = date_text(month / 1);
  const std::string month_end = date_text((month + std::chrono::months{1}) / 1);
  auto db = large_centre().app().state()->db.lock();
  // Declared after day, month_start and month_end, so the statements are finalized before the
  // strings they bound without copying go away.
  std::vector<std::unique_ptr<FloorStatement>> statements;
  for (const Statement& s : kFloor) {
    if (s.owner_only && !owner) continue;
    // Prepared on the raw connection while the lock taken above is held, and it stays held through
    // the timed loop.
    statements.push_back(std::make_unique<FloorStatement>((**db).raw(), s.sql));
    if (!statements.back()->error().empty()) {
      state.SkipWithError(statements.back()->error().c_str());
      return;
    }
    statements.back()->bind(year_id(), day, weekday_of(today), month_start, month_end);
  }
  // Summed over every iteration. kAvgIterations divides the sum by the iteration count, so the
  // counter shows the rows of one full pass.
  std::int64_t rows = 0;
  for (auto _ : state) {
    for (const auto& statement : statements) {
      const std::int64_t read = statement->run();
      if (read < 0) {
        state.SkipWithError("a floor statement failed");
        return;
      }
      rows += read;
    }
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  state.SetLabel(owner ? "owner" : "office staff");
}

// Each of these two runs first with 1 (owner), then with 0 (office staff), matching the labels
// they set.
BENCHMARK(BM_Dashboard)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardSqlFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// The single parts are reported in microseconds; the fee figures stay in milliseconds.
BENCHMARK(BM_RecentActivity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AbsentToday)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DayClasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeeFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpaidSalaries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhonesAndNetwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackupDestinations)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorva::bench
