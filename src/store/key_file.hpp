#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "base/secret.hpp"
#include "platform/platform.hpp"

namespace quorva {

// How putting a newly written key file in place ended.
enum class KeyFilePlaced { Moved, AlreadyThere };

// Loads the database key from db.key, or makes one and stores it sealed for this user when the file is
// missing; the error is the text the start-up failure shows. An existing db.key is never replaced.
[[nodiscard]] std::expected<Secret32, std::string> load_db_key(platform::Platform& platform,
                                                               const std::filesystem::path& key_path);

// Moves the written temporary file to key_path unless a file is already there (then drops the temporary).
[[nodiscard]] std::expected<KeyFilePlaced, std::string> place_new_key_file(
    const std::filesystem::path& temp_path, const std::filesystem::path& key_path);

}  // namespace quorva
