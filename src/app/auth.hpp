#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/roles.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {
namespace platform {
class Platform;
}

// PINs: the rules a new PIN must meet, the Argon2id hash stored in its place, the check that counts
// wrong tries and locks at the fifth, and the unlock. The plain PIN is never stored or logged.

// Wrong tries that lock a PIN.
inline constexpr std::int64_t kPinLockThreshold = 5;

// The optional owner's approval of a late attendance change.
struct OwnerApproval {
  std::int64_t owner_id;
  std::string pin;
};

// The trimmed PIN when it is 4 to 6 ASCII digits and not too easy to guess; otherwise nothing, with
// one problem added under the field.
std::optional<std::string> check_pin_rules(FieldErrors& errors, std::string_view field, std::string_view pin);

// The 97-character PHC text "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" of the PIN, with a fresh
// 16-byte salt. A failure of the random source or of Argon2 is a fatal fault: the program aborts.
std::string hash_pin(platform::Platform& platform, std::string_view pin);

// True when the stored text is a well-formed, bounded Argon2id PHC text (m ≤ 65536 KiB, t ≤ 10,
// p ≤ 4, sane salt and hash lengths) and the PIN matches it. Anything else is a wrong PIN, so a
// stored text can never make a check run away with memory or time.
bool pin_matches(std::string_view stored, std::string_view pin);

// Checks a typed PIN for the person of the kind: their name when it is right; otherwise an AppError.
// A wrong try is counted (and locks at the fifth) and committed before the error is returned.
// The caller holds the database mutex.
[[nodiscard]] std::expected<std::string, AppError> verify_pin(db::Db& db, Kind kind, std::int64_t id,
                                                              std::string_view pin);

// verify_pin in three steps, for a caller that compares the PIN (Argon2's deliberately slow check)
// without holding the database mutex: read what the check needs under the mutex, compare outside it,
// and record the outcome under the mutex again.
struct PinToCheck {
  std::string name;
  std::string hash;
  std::int64_t wrong_tries = 0;  // the stored count, read within 0 to 5
};
// The person's name and stored hash; the refusals verify_pin gives before it compares.
[[nodiscard]] std::expected<PinToCheck, AppError> pin_to_check(db::Db& db, Kind kind, std::int64_t id,
                                                               std::string_view pin);
// The slow comparison of the typed PIN with the hash; needs no database.
bool typed_pin_matches(const PinToCheck& check, std::string_view pin);
// Records the comparison as verify_pin does, after reading the person again: the refusals of a
// person locked or gone meanwhile, a wrong try counted on the count as it stands now, the name for a
// right PIN. Nothing when the PIN itself changed meanwhile, so the caller checks again.
[[nodiscard]] std::expected<std::optional<std::string>, AppError> record_pin_check(db::Db& db, Kind kind,
                                                                                   std::int64_t id,
                                                                                   const PinToCheck& checked,
                                                                                   bool matched);

// A person's stored count of wrong PIN tries, read within 0 to 5, and whether it has locked the PIN.
struct WrongTries {
  std::int64_t count = 0;
  bool locked = false;
};
// The count as it stands now; none stored for a person who is gone.
[[nodiscard]] std::expected<WrongTries, DbError> stored_wrong_tries(db::Db& db, Kind kind, std::int64_t id);

// One write transaction: stores the new count of wrong tries and, at 5 or more, the lock and a
// "pin.locked" audit row credited to the person.
[[nodiscard]] std::expected<void, DbError> record_wrong_pin(db::Db& db, Kind kind, std::int64_t new_count,
                                                            std::int64_t id, std::string_view name);

// One write transaction: clears the count and the lock and writes a "pin.unlock" audit row.
// Fails with "That person is no longer on the staff list." when no such row exists.
[[nodiscard]] std::expected<void, DbError> unlock_pin_tx(db::Db& db, Kind kind, std::int64_t id);

// The approving owner's name when the id names an active owner and the PIN is theirs.
[[nodiscard]] std::expected<std::string, AppError> check_owner_approval(db::Db& db,
                                                                        const OwnerApproval& approval);

}  // namespace quorva
