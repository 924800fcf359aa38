#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "store/db.hpp"

// The centre's profile: name, address, phone, accent colour and logo, kept in the settings table.
namespace quorva {

inline constexpr std::string_view kDefaultAccent = "#3D3BF3";
inline constexpr std::size_t kLogoMaxBytes = 409600;

struct CentreProfile {
  std::string name;
  std::string address;
  std::string phone;
  std::string accent;
  std::optional<std::string> logo;  // a PNG, JPEG or WEBP data URL
  bool operator==(const CentreProfile&) const = default;
};

// The setting that holds the country code WhatsApp links put in front of parents' numbers.
inline constexpr std::string_view kCountryCodeKey = "whatsapp.country_code";

// The profile once the centre is set up, else nothing.
[[nodiscard]] std::expected<std::optional<CentreProfile>, DbError> load_centre(db::Db& db);
// The digits of the centre's WhatsApp country code; 91 until the owner changes it.
[[nodiscard]] std::expected<std::string, DbError> load_country_code(db::Db& db);
// The cleaned profile, or every problem (at most one per field, in field order).
[[nodiscard]] std::expected<CentreProfile, std::vector<Problem>> check_centre(const CentreProfile& profile);
// Stores a cleaned profile with its audit row; true when this save set the centre up.
[[nodiscard]] std::expected<bool, DbError> save_centre_tx(db::Db& db, const CentreProfile& profile);
// Keeps the centre's identity for phones (bookkeeping, no audit row).
[[nodiscard]] std::expected<void, DbError> store_centre_id(db::Db& db, std::string_view id);
// Keeps the path of the desktop shortcut last written (bookkeeping, no audit row).
[[nodiscard]] std::expected<void, DbError> save_shortcut_path(db::Db& db, std::string_view path);
// The contrast ratio of white text on a "#RRGGBB" colour.
double white_contrast(std::string_view accent);

}  // namespace quorva
