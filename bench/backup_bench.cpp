// Backups of the large centre: the export under the database lock, sealing, writing to three folders,
// the Backups page, and reading and restoring a file as the interface sends it (a data URL), with the
// process's peak and after-return memory as counters.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "backup/destinations.hpp"
#include "backup/export.hpp"
#include "backup/writer.hpp"
#include "base/clock.hpp"
#include "base/upload.hpp"
#include "bench_centre.hpp"
#include "must.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;

// The total audit_log rows the backups are measured with.
constexpr int kAuditRows = 250000;
constexpr std::string_view kPassword = "the bench centre's backup";

// Three years of the office's work leave about this many audit rows; the generated centre's payments
// and classes wrote theirs, and the rest (edits, sign-ins) are added here.
void add_audit_rows(db::Db& db) {
  // Tops the table up to kAuditRows. Rows are spaced 300 s apart and end 300 s before now: 200000
  // missing rows start about 694 days back. When the table is already at or above the target,
  // missing is not positive and nothing is added.
  const char* actions[] = {"student.update", "sign_in", "batch.update", "teacher.update", "staff.update"};
  auto existing = db.one_int("SELECT count(*) FROM audit_log");
  if (!existing) generation_failed("the audit rows", existing.error().text());
  const int missing = kAuditRows - static_cast<int>(existing->value_or(0));
  // All the filler rows go in one transaction.
  must(in_transaction(db,
                      [&](db::Db& tx) -> std::expected<void, DbError> {
                        for (int i = 0; i < missing; ++i) {
                          const std::string detail = R"({"name":"Student )" + std::to_string(i % 3000) +
                                                     R"(","changed":["phone","address"]})";
                          auto r = tx.run(
                              "INSERT INTO audit_log (at, actor_kind, actor_id, action, detail) "
                              "VALUES (?1, 'staff', 1, ?2, ?3)",
                              local_text(now_seconds() - (missing - i) * 300, kMomentFormat), actions[i % 5],
                              detail);
                          if (!r) return r;
                        }
                        return {};
                      }),
       "the audit rows");
}

// The large centre with its audit rows and a backup password, and one backup of it as a data URL.
struct BackupCentre {
  // Built once, on first use. It adds the audit rows, sets the backup password through the command
  // (current null), then seals one backup. An empty optional from export_backup means no password
  // was set.
  BackupCentre() {
    BenchCentre& centre = large_centre();
    AppState& state = *centre.app().state();
    add_audit_rows(**state.db.lock());
    const std::string set = R"({"current":null,"password":")" + std::string(kPassword) + R"(","again":")" +
                            std::string(kPassword) + R"("})";
    CommandAnswer answer = answer_call({"backup_password", set, &centre.app(), nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) generation_failed("the backup password", answer.json);
    auto sealed = export_backup(**state.db.lock(), now_seconds(), centre.app().platform());
    if (!sealed || !*sealed)
      generation_failed("the first backup", sealed ? "no password" : sealed.error().text());
    backup = std::move(**sealed);
    // Base64 behind a data URL prefix, as the interface sends a file.
    data_url = "data:application/octet-stream;base64," + encode_base64(backup.contents);
  }
  SealedBackup backup;
  std::string data_url;
};

BackupCentre& backup_centre() {
  // A function-local static, shared by every benchmark after the first one that touches it.
  static BackupCentre centre;
  return centre;
}

AppState& state() {
  return *large_centre().app().state();
}

// Parses a line such as "VmRSS:   1234 kB": stol skips the spaces and stops at " kB". It returns 0
// if the field is missing.
long status_kb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return 0;
}

// The peak starts again from what is resident now.
void reset_peak() {
  // Writing 5 to clear_refs resets the process's VmHWM peak to its current resident size (Linux).
  std::ofstream("/proc/self/clear_refs") << "5";
}

void size_counters(benchmark::State& state) {
  state.counters["image_MB"] = static_cast<double>(backup_centre().backup.contents.size()) / 1e6;
  state.counters["audit_rows"] = kAuditRows;
}

std::optional<ExportSnapshot> snapshot_under_lock() {
  // Holding this lock guard for the whole function keeps the database locked while the snapshot is
  // taken. The lock is released on return.
  auto db = ::quorva::bench::state().db.lock();
  auto snapshot = snapshot_of_live(large_centre().app().platform(), ::quorva::bench::state().data_dir);
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

// What a backup holds the database lock for: taking the snapshot.
void BM_BackupSnapshotUnderLock(benchmark::State& state) {
  backup_centre();
  for (auto _ : state) {
    std::optional<ExportSnapshot> snapshot = snapshot_under_lock();
    if (!snapshot) {
      state.SkipWithError("the snapshot failed");
      break;
    }
    // Only the snapshot is timed; destroying it is left out.
    state.PauseTiming();
    snapshot.reset();
    state.ResumeTiming();
  }
  size_counters(state);
}

// The export from the snapshot, after the lock is released.
void BM_BackupExportSnapshot(benchmark::State& state) {
  backup_centre();
  for (auto _ : state) {
    // The snapshot and its lock are untimed here; only export_image is measured.
    state.PauseTiming();
    std::optional<ExportSnapshot> snapshot = snapshot_under_lock();
    state.ResumeTiming();
    // A missing snapshot is turned into an unexpected, so one check covers both failures.
    auto image = snapshot ? snapshot->export_image(now_seconds()) : std::unexpected(AppError::failed(""));
    if (!image || !*image) {
      state.SkipWithError("the export failed");
      break;
    }
    benchmark::DoNotOptimize((*image)->image.data());
  }
  size_counters(state);
}

void BM_BackupExportAndSeal(benchmark::State& state) {
  backup_centre();
  // Times the whole chain: lock and snapshot, export, then seal.
  for (auto _ : state) {
    std::optional<ExportSnapshot> snapshot = snapshot_under_lock();
    auto image = snapshot ? snapshot->export_image(now_seconds()) : std::unexpected(AppError::failed(""));
    auto sealed = image && *image ? seal_export(**image, large_centre().app().platform())
                                  : std::unexpected(AppError::failed(""));
    if (!sealed) {
      state.SkipWithError("the export failed");
      break;
    }
    benchmark::DoNotOptimize(sealed->contents.data());
  }
  size_counters(state);
}

void BM_BackupWriteThreeFolders(benchmark::State& state) {
  // A copy, so the changed hash never touches the shared backup.
  SealedBackup backup = backup_centre().backup;
  const fs::path root = ::quorva::bench::state().data_dir.parent_path() / "bench-destinations";
  std::vector<Destination> destinations;
  // Three folders under one temporary root beside the data folder; the root is removed after the
  // loop.
  for (const char* place : {"drive", "pen", "pc"})
    make_destination(destinations, {}, BackupPlace::ThisPc, root / place, root / place);
  int run = 0;
  for (auto _ : state) {
    backup.hash = std::to_string(++run);  // other data each time, so every folder is written
    BackupRun written = write_backups(root, destinations, backup, now_seconds(), true);
    // The pass counts as good only if all three folders were written.
    if (written.written.size() != 3) {
      state.SkipWithError("a folder was not written");
      break;
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  size_counters(state);
}

void BM_BackupPage(benchmark::State& state) {
  backup_centre();
  run_command(state, "backup_page");
}

// Peak is reported both absolute and over the base taken before the loop. After-return is read
// once, after the last pass.
void memory_counters(benchmark::State& state, long peak_kb, long base_kb) {
  state.counters["peak_RSS_MB"] = static_cast<double>(peak_kb) / 1024;
  state.counters["peak_over_start_MB"] = static_cast<double>(peak_kb - base_kb) / 1024;
  state.counters["after_return_RSS_MB"] = static_cast<double>(status_kb("VmRSS:")) / 1024;
  size_counters(state);
}

void BM_BackupInspect(benchmark::State& state) {
  const std::string payload = R"({"data":")" + backup_centre().data_url + R"("})";
  AppHandle& app = large_centre().app();
  // Base is read before the reset. Peak is reset once, so VmHWM covers every pass.
  const long base = status_kb("VmRSS:");
  reset_peak();
  for (auto _ : state) {
    CommandAnswer answer = answer_call({"backup_inspect", payload, &app, nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.c_str());
      break;
    }
  }
  memory_counters(state, status_kb("VmHWM:"), base);
}

// Restores the centre's own backup over it; each round signs the owner in again and clears the
// set-aside file away, untimed (the clock stands still, so each would take the same name).
void BM_BackupRestore(benchmark::State& state) {
  const std::string payload =
      R"({"data":")" + backup_centre().data_url + R"(","password":")" + std::string(kPassword) + R"("})";
  BenchCentre& centre = large_centre();
  // Signs in as the first staff id with the Owner role.
  const OfficeUser owner{centre.written().staff_ids.front(), "Owner", AccessRole::Owner};
  const long base = status_kb("VmRSS:");
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set_user(::quorva::bench::state(), owner);
    // Clears the before-restore copies left by the last pass.
    for (const auto& entry : fs::directory_iterator(::quorva::bench::state().data_dir))
      if (entry.path().filename().string().starts_with("quorva-before-restore-")) fs::remove(entry.path());
    reset_peak();
    state.ResumeTiming();
    CommandAnswer answer = answer_call({"backup_restore", payload, &centre.app(), nullptr});
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.c_str());
      break;
    }
    // Peak is reset before each pass and read after it; the largest across passes is kept.
    peak = std::max(peak, status_kb("VmHWM:"));
  }
  // Signs the owner in once more after the loop, as before each pass.
  set_user(::quorva::bench::state(), owner);
  memory_counters(state, peak, base);
}

BENCHMARK(BM_BackupSnapshotUnderLock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupExportSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupExportAndSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupWriteThreeFolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupInspect)->Unit(benchmark::kMillisecond);
// Fixed at five passes.
BENCHMARK(BM_BackupRestore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quorva::bench
