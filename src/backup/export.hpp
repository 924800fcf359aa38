#pragma once
#include <cstdint>
#include <ctime>
#include <expected>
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
// Seals an exported image; needs no lock.
[[nodiscard]] std::expected<SealedBackup, AppError> seal_export(const ExportedImage& exported,
                                                                platform::Platform& random);
// export_image, then seal_export.
[[nodiscard]] std::expected<std::optional<SealedBackup>, AppError> export_backup(db::Db& db, std::time_t now,
                                                                                 platform::Platform& random);

}  // namespace quorva
