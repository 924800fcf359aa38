// person_fields: the photo, PIN and contact fields that teachers and office staff share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// The largest photo accepted, in decoded bytes.
inline constexpr std::size_t kPhotoMaxBytes = 204800;
// What every photo data URL begins with.
inline constexpr std::string_view kPhotoPrefix = "data:image/jpeg;base64,";

// The JPEG bytes of a photo data URL, or nothing for no photo; at most one problem under the field.
std::optional<db::Blob> check_photo(FieldErrors& errors, std::string_view field,
                                    const std::optional<std::string>& photo);
// The stored photo as a JPEG data URL, or nothing.
std::optional<std::string> photo_data_url(const std::optional<db::Blob>& bytes);
// The hash of a new PIN, or nothing to keep the stored one; a new person must be given one.
std::optional<std::string> pin_for_save(FieldErrors& errors, platform::Platform& platform, bool exists,
                                        const std::optional<std::string>& pin);

// The longest name of a teacher or staff member.
inline constexpr std::size_t kPersonNameMax = 80;

// The fields teachers and staff share, cleaned.
struct Contact {
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> emergency_contact;
  std::optional<db::Blob> photo;
  std::optional<std::string> joined_on;
};

// Checks the shared fields, each problem under its own field; the phone is required.
Contact check_contact(FieldErrors& errors, std::string_view phone, const std::optional<std::string>& email,
                      const std::optional<std::string>& address,
                      const std::optional<std::string>& emergency_contact,
                      const std::optional<std::string>& photo, const std::optional<std::string>& joined_on);
// No text, or only white space.
bool is_blank(const std::optional<std::string>& text);
// A new person is always stored active, whatever the input says.
bool stored_active(const std::optional<std::int64_t>& id, bool active);

}  // namespace quorva
