#pragma once
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backup/backup_keys.hpp"
#include "backup/sealed_file.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Copying the live database out as a plain image in memory, and sealing it to the backup password.
namespace quorva {

namespace platform {
class Platform;
}

// How every moment of the backups is written: local time, no zone.
inline constexpr const char* kMomentFormat = "%Y-%m-%dT%H:%M:%S";

// The unencrypted image of the live database with what its file's header and sealing need.
struct ExportedImage {
  std::vector<std::uint8_t> image;
  Header header;
  KeyMaterial key;
};

// Under the caller's database lock: nothing when no backup password is set, else the image of every
// schema object (with the live user_version) and the header for the moment now. Nothing touches the
// disk: the copy is made in an attached memory database and read out through a private memory VFS.
[[nodiscard]] std::expected<std::optional<ExportedImage>, AppError> export_image(db::Db& db, std::time_t now);
// A second connection to the live database that holds the data as it stood when the snapshot was
// taken. It is taken under the caller's database lock; the export then runs on it after the lock is
// released, while the office goes on writing (the log keeps the pages the snapshot reads).
class ExportSnapshot {
 public:
  [[nodiscard]] static std::expected<ExportSnapshot, AppError> take(const std::filesystem::path& db_path,
                                                                    const Secret32& key);
  ExportSnapshot(ExportSnapshot&&) noexcept = default;
  ExportSnapshot& operator=(ExportSnapshot&&) = delete;
  // Ends the snapshot if the export did not.
  ~ExportSnapshot();

  // export_image on the snapshot, which it ends.
  [[nodiscard]] std::expected<std::optional<ExportedImage>, AppError> export_image(std::time_t now);

 private:
  explicit ExportSnapshot(std::unique_ptr<db::Db> db) : db_(std::move(db)) {}
  std::unique_ptr<db::Db> db_;
};

// Reads this PC's database key from the data folder.
[[nodiscard]] std::expected<Secret32, AppError> load_pc_key(platform::Platform& platform,
                                                            const std::filesystem::path& data_dir);
// A snapshot of the live database in data_dir, taken under the caller's database lock.
[[nodiscard]] std::expected<ExportSnapshot, AppError> snapshot_of_live(platform::Platform& platform,
                                                                       const std::filesystem::path& data_dir);

// Held from before a snapshot is taken until its export ends, and by a restore before it takes the
// database lock: the restore's checkpoint can't empty the log while a snapshot still reads it.
std::mutex& export_snapshot_mutex();

// Seals an exported image; needs no lock.
[[nodiscard]] std::expected<SealedBackup, AppError> seal_export(const ExportedImage& exported,
                                                                platform::Platform& random);
// export_image, then seal_export.
[[nodiscard]] std::expected<std::optional<SealedBackup>, AppError> export_backup(db::Db& db, std::time_t now,
                                                                                 platform::Platform& random);

}  // namespace quorva
