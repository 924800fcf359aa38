#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// Writes the desktop shortcut named after the centre, removes the one under the centre's previous
// name and remembers the new path. Gives the shortcut's path, or the message of what failed; a
// failure never undoes the centre's save.
[[nodiscard]] std::expected<std::string, std::string> write_centre_shortcut(platform::Platform& platform,
                                                                            db::Db& db,
                                                                            std::string_view centre_name);

}  // namespace quorva
