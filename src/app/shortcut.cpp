#include "app/shortcut.hpp"

#include <filesystem>
#include <system_error>

#include "app/centre.hpp"
#include "base/text.hpp"
#include "platform/platform.hpp"
#include "store/settings.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

// Earlier Linux builds left a symlink named like the Windows shortcut; it goes like an old name.
constexpr std::string_view kEarlierEnding = ".lnk";

bool is_shortcut_ending(const fs::path& path) {
  return path.extension() == platform::shortcut_ending() || path.extension() == kEarlierEnding;
}

// The stored path travels in backups from other PCs, so only a shortcut in this user's Desktop
// folder is ever deleted, and never the file just written (one file on a case-blind disk).
bool may_delete_old(platform::Platform& platform, const fs::path& old_path, const fs::path& new_path,
                    const fs::path& desktop) {
  if (old_path.lexically_normal() == new_path.lexically_normal()) return false;
  if (!is_shortcut_ending(old_path)) return false;
  if (old_path.parent_path().lexically_normal() != desktop.lexically_normal()) return false;
  return !platform.same_entry(old_path, new_path);
}

}  // namespace

std::expected<std::string, std::string> write_centre_shortcut(platform::Platform& platform, db::Db& db,
                                                              std::string_view centre_name) {
  auto desktop = platform.desktop_dir();
  if (!desktop) return std::unexpected(desktop.error());
  auto previous = get_setting(db, "shortcut.path");
  std::optional<std::string> old_path = previous ? *previous : std::nullopt;
  auto target = platform.executable_path();
  if (!target) return std::unexpected(target.error());

  fs::path new_path = *desktop / (shortcut_base_name(centre_name) + std::string(platform::shortcut_ending()));
  if (auto written = platform.write_shortcut(new_path, *target, centre_name); !written)
    return std::unexpected(written.error());
  if (old_path && may_delete_old(platform, *old_path, new_path, *desktop)) {
    std::error_code ignored;  // a shortcut the user already removed is no error
    fs::remove(*old_path, ignored);
  }
  if (auto stored = save_shortcut_path(db, new_path.string()); !stored)
    return std::unexpected(stored.error().text());
  return new_path.string();
}

}  // namespace quorva
