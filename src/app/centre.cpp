/*
 * Cleans, checks, stores and loads the centre's profile, which lives as separate keys in the
 * settings table. check_centre normalises every field, then runs one check per field, so each
 * field adds at most one problem. save_centre_tx writes the keys, stamps setup.completed_at on the
 * first save and adds an audit row, all in one transaction. load_centre reports nothing until that
 * stamp exists. Two bookkeeping keys are written in transactions of their own, with no audit row.
 */
#include "app/centre.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/settings.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

// These limits match the numbers in the error messages below, so changing one means changing the
// text too.
constexpr std::size_t kCentreNameMax = 80;
constexpr std::size_t kCentreAddressMax = 300;
// A logo must start with one of these data-URL prefixes; the base64 check runs on what follows it.
constexpr std::array<std::string_view, 3> kLogoPrefixes = {
    "data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"};

// Trims each line, drops blank ones and joins the rest with single '\n', e.g. "  12 Main St \n\n
// Kochi " gives "12 Main St\nKochi".
std::string clean_address(std::string_view text) {
  std::string out;
  std::string_view rest = trim_white(text);
  // The loop ends at the break once the last line, with no '\n' after it, is handled; an all-blank
  // text never enters it and gives "".
  while (!rest.empty() || !out.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = trim_white(rest.substr(0, end));
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    if (end == std::string_view::npos) break;
    // Skips past the newline so the next pass starts on the following line.
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Exactly '#' and six hex digits in either case; check_centre upper-cases the text before this
// runs.
bool is_hex_colour(std::string_view accent) {
  return accent.size() == 7 && accent[0] == '#' && std::all_of(accent.begin() + 1, accent.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

bool is_phone_char(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '+' || c == '-' || c == '(' ||
         c == ')';
}

// Needs 7 to 15 digits and only digits, spaces, '+', '-' and brackets, e.g. "+91 (484) 234-5678"
// has 12 digits and passes.
bool valid_phone(std::string_view phone) {
  std::size_t digits = digits_only(phone).size();
  return digits >= 7 && digits <= 15 && std::all_of(phone.begin(), phone.end(), is_phone_char);
}

// Base64 text, padded or not; anything else after the prefix is refused, so that no markup or
// script can ride inside the stored logo.
bool is_base64(std::string_view text) {
  // At most two trailing '=' count as padding; a third stays in the body and fails the alphabet
  // check.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  std::string_view body = text.substr(0, text.size() - padding);
  bool alphabet = std::all_of(body.begin(), body.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  });
  // Padded text must be whole 4-character groups; unpadded text may end with 2 or 3 spare
  // characters but not 1, e.g. "QUI" passes and "QUJDR" fails.
  bool length_fits = padding > 0 ? text.size() % 4 == 0 : body.size() % 4 != 1;
  return alphabet && length_fits;
}

// Checks run in order: prefix, then the size of the whole text including its prefix, then base64,
// so oversized text is refused before it is scanned.
std::optional<std::string_view> logo_problem(std::string_view logo) {
  auto prefix = std::find_if(kLogoPrefixes.begin(), kLogoPrefixes.end(),
                             [&](std::string_view p) { return logo.starts_with(p); });
  if (prefix == kLogoPrefixes.end()) return "The logo must be a PNG or JPEG picture.";
  if (logo.size() > kLogoMaxBytes) return "The logo is too large. Use a smaller picture.";
  if (!is_base64(logo.substr(prefix->size()))) return "The logo must be a PNG or JPEG picture.";
  return std::nullopt;
}

// Turns an 8-bit sRGB channel into linear light, as the WCAG relative-luminance formula does.
double linear_channel(int value) {
  double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Length is counted with char_count; the first failing rule gives the field's only problem.
void check_name(FieldErrors& errors, const std::string& name) {
  std::size_t length = char_count(name);
  if (length == 0)
    errors.add_str("name", "Enter the centre's name.");
  else if (length == 1)
    errors.add_str("name", "The name is too short.");
  else if (length > kCentreNameMax)
    errors.add_str("name", "Keep the name under 80 characters.");
}

// The address arrives already cleaned, so an all-blank one is empty here.
void check_address(FieldErrors& errors, const std::string& address) {
  if (address.empty())
    errors.add_str("address", "Enter the address. It is printed on receipts.");
  else if (char_count(address) > kCentreAddressMax)
    errors.add_str("address", "Keep the address under 300 characters.");
}

void check_phone(FieldErrors& errors, const std::string& phone) {
  if (phone.empty())
    errors.add_str("phone", "Enter the centre's phone number.");
  else if (!valid_phone(phone))
    errors.add("phone",
               "Enter a valid phone number, e.g. " + std::string(kExampleMobile) + " or 0484 2345678.");
}

// The format is checked first, so white_contrast only ever sees "#RRGGBB" text here.
void check_accent(FieldErrors& errors, const std::string& accent) {
  if (!is_hex_colour(accent))
    errors.add_str("accent", "Pick a colour.");
  else if (white_contrast(accent) < 3.0)
    errors.add_str("accent",
                   "This colour is too light: white text on it would be hard to read. Pick a darker one.");
}

// Writes the four text keys, stopping at the first failure, and deletes centre.logo when there is
// no logo, so removing a logo clears the stored one.
std::expected<void, DbError> store_profile(db::Db& db, const CentreProfile& profile) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> fields = {{
      {"centre.name", &profile.name},
      {"centre.address", &profile.address},
      {"centre.phone", &profile.phone},
      {"centre.accent", &profile.accent},
  }};
  for (const auto& [key, value] : fields)
    TRY(set_setting(db, key, *value));
  if (profile.logo) return set_setting(db, "centre.logo", *profile.logo);
  return delete_setting(db, "centre.logo");
}

// The audit detail records only whether a logo exists, not its data, and leaves the address out.
std::string centre_detail(const CentreProfile& profile) {
  nlohmann::json detail;
  detail["accent"] = profile.accent;
  detail["logo"] = profile.logo.has_value();
  detail["name"] = profile.name;
  detail["phone"] = profile.phone;
  return detail_text(detail);
}

// Wraps a single setting write in a transaction of its own.
std::expected<void, DbError> set_in_own_transaction(db::Db& db, std::string_view key,
                                                    std::string_view value) {
  return in_transaction(db, [&](db::Db& tx) { return set_setting(tx, key, value); });
}

}  // namespace

// Ratio (1 + 0.05) / (L + 0.05) of white against the colour: "#FFFFFF" gives 1 and "#000000" gives
// 21. std::stoi throws on text that is not hex, so callers pass checked colours.
double white_contrast(std::string_view accent) {
  auto channel = [&](std::size_t at) { return std::stoi(std::string(accent.substr(at, 2)), nullptr, 16); };
  double luminance = 0.2126 * linear_channel(channel(1)) + 0.7152 * linear_channel(channel(3)) +
                     0.0722 * linear_channel(channel(5));
  return 1.05 / (luminance + 0.05);
}

std::expected<std::optional<CentreProfile>, DbError> load_centre(db::Db& db) {
  // Without the setup stamp the centre counts as not set up, even when profile keys are stored.
  if (!TRY(get_setting(db, "setup.completed_at"))) return std::optional<CentreProfile>{};
  CentreProfile profile;
  const std::array<std::pair<std::string_view, std::string*>, 3> texts = {{
      {"centre.name", &profile.name},
      {"centre.address", &profile.address},
      {"centre.phone", &profile.phone},
  }};
  for (const auto& [key, target] : texts)
    *target = TRY(get_setting_or(db, key, ""));
  profile.accent = TRY(get_setting_or(db, "centre.accent", kDefaultAccent));
  // The logo stays nothing when no logo key is stored.
  profile.logo = TRY(get_setting(db, "centre.logo"));
  return profile;
}

std::expected<std::string, DbError> load_country_code(db::Db& db) {
  // Keeps only the digits, e.g. a stored "+91" gives "91"; kIndiaCode applies when nothing is
  // stored.
  return digits_only(TRY(get_setting_or(db, kCountryCodeKey, kIndiaCode)));
}

std::expected<CentreProfile, std::vector<Problem>> check_centre(const CentreProfile& profile) {
  // Cleaning comes first, so the checks judge the same text that is stored; e.g. " #3d3bf3 "
  // becomes "#3D3BF3".
  CentreProfile clean{
      .name = squash_spaces(profile.name),
      .address = clean_address(profile.address),
      .phone = squash_spaces(profile.phone),
      .accent = upper_ascii(trim_white(profile.accent)),
      .logo = std::nullopt,
  };
  // A blank logo counts as no logo.
  if (profile.logo) {
    std::string_view logo = trim_white(*profile.logo);
    if (!logo.empty()) clean.logo = std::string(logo);
  }
  FieldErrors errors;
  check_name(errors, clean.name);
  check_address(errors, clean.address);
  check_phone(errors, clean.phone);
  check_accent(errors, clean.accent);
  if (clean.logo)
    if (auto problem = logo_problem(*clean.logo)) errors.add_str("logo", *problem);
  // Returns every problem together so the form can mark every field at once.
  if (!errors.empty()) return std::unexpected(errors.problems());
  return clean;
}

std::expected<bool, DbError> save_centre_tx(db::Db& db, const CentreProfile& profile) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<bool, DbError> {
    // Reading the stamp inside the transaction keeps the setup-or-update choice and the stamp
    // write consistent; later saves keep the first stamp.
    bool first_save = !TRY(get_setting(tx, "setup.completed_at")).has_value();
    TRY(store_profile(tx, profile));
    if (first_save) TRY(set_setting(tx, "setup.completed_at", now_stamp()));
    auto action = first_save ? "centre.setup" : "centre.update";
    // The audit row is credited to "system" with no person id.
    TRY(audit(tx, "system", std::nullopt, std::nullopt, action, centre_detail(profile)));
    return first_save;
  });
}

std::expected<void, DbError> store_centre_id(db::Db& db, std::string_view id) {
  return set_in_own_transaction(db, "centre.id", id);
}

std::expected<void, DbError> save_shortcut_path(db::Db& db, std::string_view path) {
  return set_in_own_transaction(db, "shortcut.path", path);
}

}  // namespace quorva
