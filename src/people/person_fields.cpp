/*
 * Implements the field checks shared by teachers and staff: photo data URLs, PIN hashing, joining
 * dates and the shared contact block. Each checker adds its problem to the caller's FieldErrors
 * under its own field name and returns an empty value on failure. That lets callers run all of
 * them before deciding whether a save goes ahead.
 */
#include "people/person_fields.hpp"

#include <nlohmann/json.hpp>

#include "app/auth.hpp"
#include "base/dates.hpp"
#include "base/text.hpp"
#include "base/upload.hpp"
#include "base/validation.hpp"

namespace quorva {
namespace {

// Length limits for the address and emergency contact.
constexpr std::size_t kPersonAddressMax = 300;
constexpr std::size_t kEmergencyContactMax = 120;

constexpr std::string_view kNoPinMessage = "Set a 4 to 6 digit PIN. They use it to sign in.";

// Blank text is no date and no error; unreadable text adds a joinedOn error; readable text comes
// back in date_text's normal form.
std::optional<std::string> joining_date(FieldErrors& errors, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_white(*text);
  if (trimmed.empty()) return std::nullopt;
  auto date = read_date(trimmed);
  if (!date) {
    errors.add_str("joinedOn", "Enter the joining date.");
    return std::nullopt;
  }
  return date_text(*date);
}

}  // namespace

// The base64 text must follow kPhotoPrefix exactly; a wrong prefix and a bad payload share one
// message, and kPhotoMaxBytes is checked after decoding.
std::optional<db::Blob> check_photo(FieldErrors& errors, std::string_view field,
                                    const std::optional<std::string>& photo) {
  if (!photo) return std::nullopt;
  std::string_view text = trim_white(*photo);
  if (text.empty()) return std::nullopt;
  std::optional<db::Blob> bytes;
  if (text.starts_with(kPhotoPrefix)) bytes = decode_base64(text.substr(kPhotoPrefix.size()));
  if (!bytes) {
    errors.add_str(field, "The photo must be a JPEG picture.");
    return std::nullopt;
  }
  if (bytes->size() > kPhotoMaxBytes) {
    errors.add_str(field, "The photo is too large. Use a smaller picture.");
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> photo_data_url(const std::optional<db::Blob>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(kPhotoPrefix) + encode_base64(*bytes);
}

// An existing person with a blank PIN gets no hash and no error, keeping the stored one; a given
// PIN that fails check_pin_rules also yields no hash, with that rule's error added.
std::optional<std::string> pin_for_save(FieldErrors& errors, platform::Platform& platform, bool exists,
                                        const std::optional<std::string>& pin) {
  if (is_blank(pin)) {
    if (!exists) errors.add_str("pin", kNoPinMessage);
    return std::nullopt;
  }
  auto checked = check_pin_rules(errors, "pin", *pin);
  if (!checked) return std::nullopt;
  return hash_pin(platform, *checked);
}

// Every check runs even after an earlier one fails.
Contact check_contact(FieldErrors& errors, std::string_view phone, const std::optional<std::string>& email,
                      const std::optional<std::string>& address,
                      const std::optional<std::string>& emergency_contact,
                      const std::optional<std::string>& photo, const std::optional<std::string>& joined_on) {
  Contact contact;
  contact.phone = mobile_number(errors, "phone", phone, true);
  contact.email = optional_email(errors, "email", email);
  contact.address = optional_lines(errors, "address", address, "address", kPersonAddressMax);
  contact.emergency_contact =
      optional_text(errors, "emergencyContact", emergency_contact, "emergency contact", kEmergencyContactMax);
  contact.photo = check_photo(errors, "photo", photo);
  contact.joined_on = joining_date(errors, joined_on);
  return contact;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_white(*text).empty();
}

// With no id the result is true; with an id it is the given flag.
bool stored_active(const std::optional<std::int64_t>& id, bool active) {
  return !id || active;
}

}  // namespace quorva
