#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/centre.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// What a phone learns before anyone signs in: which centre it reached, the manifest that adds the
// page to its home screen, and the teachers who can sign in.
namespace quorva {
class JsonWriter;
namespace platform {
class Platform;
}

// The marking window's margins, fixed: from 15 minutes before a class to 30 minutes after it.
inline constexpr std::int64_t kEarlyMinutes = 15;
inline constexpr std::int64_t kLateMinutes = 30;

// The answer of GET /api/centre.
struct CentreInfo {
  std::string centre_id;
  std::string name;
  std::string accent;
};
void write_json(JsonWriter& out, const CentreInfo& info);

// A teacher a phone can sign in as.
struct PhoneTeacher {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> subjects;  // in byte order
  bool has_pin = false;
  bool operator==(const PhoneTeacher&) const = default;
};
void write_json(JsonWriter& out, const PhoneTeacher& teacher);

// The centre's identity for phones, made once (16 random bytes as hex) and then kept as stored.
[[nodiscard]] std::expected<std::string, AppError> ensure_centre_id(db::Db& db, platform::Platform& platform);
// The identity with the centre's name and accent ("Quorva" and the default before set-up).
[[nodiscard]] std::expected<CentreInfo, AppError> centre_info(db::Db& db, platform::Platform& platform);
// The web application manifest as compact JSON, named and coloured after the centre when it has a profile.
std::string manifest_text(const std::optional<CentreProfile>& centre);
// The active teachers by name without regard to case, each with their subjects.
[[nodiscard]] std::expected<std::vector<PhoneTeacher>, AppError> sign_in_teachers(db::Db& db);

}  // namespace quorva
