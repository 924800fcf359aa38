#pragma once
#include <cstdint>
#include <expected>

#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {

// Whether a decrypted backup image can replace the live database, and its user_version when it can.
// Anyone who holds one backup file has the salt and public key to seal another that the password
// opens, so the image is taken only when its pages are whole and it holds nothing but the tables our
// migrations make at its version (with the same columns) and indexes on them: no trigger, no view,
// no other table.
[[nodiscard]] std::expected<std::int64_t, AppError> check_backup_image(db::Db& image);

}  // namespace quorva
