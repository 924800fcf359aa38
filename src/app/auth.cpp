#include "app/auth.hpp"

#include <argon2.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "platform/platform.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::string_view kPinForm = "The PIN must be 4 to 6 digits.";
constexpr std::string_view kPinEasy = "That PIN is too easy to guess (like 1111 or 1234). Choose another.";
constexpr std::string_view kNotOnStaff = "That person is no longer on the staff list.";
constexpr std::string_view kPinLocked =
    "This PIN is locked after 5 wrong tries. Ask the owner to unlock it on the Staff screen.";
constexpr std::string_view kPinNowLocked =
    "Wrong PIN. That was the 5th wrong try, so the PIN is now locked. Ask the owner to unlock it.";
constexpr std::string_view kChooseOwner = "Choose the owner who is approving.";

// The parameters every new hash uses.
constexpr std::uint32_t kHashPasses = 2;
constexpr std::uint32_t kHashMemoryKib = 19456;
constexpr std::uint32_t kHashLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kPhcLength = 97;

// The most a stored hash text may ask of a check. Above these the text is not one of ours (a damaged
// or crafted file) and counts as a wrong PIN without running Argon2.
constexpr std::uint32_t kMaxMemoryKib = 65536;
constexpr std::uint32_t kMaxPasses = 10;
constexpr std::uint32_t kMaxLanes = 4;
constexpr std::size_t kMinSaltBytes = 8;
constexpr std::size_t kMaxSaltBytes = 64;
constexpr std::size_t kMinHashBytes = 16;
constexpr std::size_t kMaxHashBytes = 64;
constexpr std::size_t kMaxPhcLength = 256;

[[noreturn]] void fatal(std::string_view what) {
  std::fprintf(stderr, "quorva: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

AppError pin_problem(std::string message) {
  return AppError::invalid({Problem{"pin", std::move(message)}});
}

bool all_same(std::string_view digits) {
  return std::ranges::all_of(digits, [&](char c) { return c == digits.front(); });
}

// True when each digit is the one before it plus step (no wrap-around from 9 to 0 or 0 to 9).
bool straight_run(std::string_view digits, int step) {
  for (std::size_t i = 1; i < digits.size(); ++i)
    if (digits[i] - digits[i - 1] != step) return false;
  return true;
}

// Takes text up to the next separator off the front of rest.
std::string_view take_until(std::string_view& rest, char separator) {
  const std::size_t at = rest.find(separator);
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

// "{key}={decimal}" with the number between 1 and max; no sign, no leading zero.
bool bounded_param(std::string_view text, std::string_view key, std::uint32_t max) {
  if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') return false;
  const std::string_view digits = text.substr(key.size() + 1);
  if (digits.empty() || digits.size() > 10 || digits.front() == '0') return false;
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= max;
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Unpadded standard base64 of min to max bytes.
bool base64_of_length(std::string_view text, std::size_t min_bytes, std::size_t max_bytes) {
  if (text.empty() || text.size() % 4 == 1) return false;
  if (!std::ranges::all_of(text, is_base64_char)) return false;
  const std::size_t bytes = text.size() * 3 / 4;
  return bytes >= min_bytes && bytes <= max_bytes;
}

// A well-formed Argon2id PHC text of version 19 whose cost stays within the bounds above.
bool acceptable_phc(std::string_view text) {
  if (text.size() > kMaxPhcLength || !text.starts_with('$')) return false;
  std::string_view rest = text.substr(1);
  if (take_until(rest, '$') != "argon2id") return false;
  if (take_until(rest, '$') != "v=19") return false;
  std::string_view params = take_until(rest, '$');
  const std::string_view m = take_until(params, ',');
  const std::string_view t = take_until(params, ',');
  const std::string_view p = params;
  if (!bounded_param(m, "m", kMaxMemoryKib) || !bounded_param(t, "t", kMaxPasses) ||
      !bounded_param(p, "p", kMaxLanes))
    return false;
  const std::string_view salt = take_until(rest, '$');
  const std::string_view hash = rest;
  return base64_of_length(salt, kMinSaltBytes, kMaxSaltBytes) &&
         base64_of_length(hash, kMinHashBytes, kMaxHashBytes);
}

}  // namespace

std::optional<std::string> check_pin_rules(FieldErrors& errors, std::string_view field,
                                           std::string_view pin) {
  const std::string_view trimmed = trim_white(pin);
  const bool digits_only = std::ranges::all_of(trimmed, [](char c) { return c >= '0' && c <= '9'; });
  if (trimmed.size() < 4 || trimmed.size() > 6 || !digits_only) {
    errors.add_str(field, kPinForm);
    return std::nullopt;
  }
  if (all_same(trimmed) || straight_run(trimmed, 1) || straight_run(trimmed, -1)) {
    errors.add_str(field, kPinEasy);
    return std::nullopt;
  }
  return std::string(trimmed);
}

std::string hash_pin(platform::Platform& platform, std::string_view pin) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  if (auto drawn = platform.random_bytes(salt); !drawn) fatal("the random source failed: " + drawn.error());
  std::array<char, kPhcLength + 1> encoded{};
  const int rc = argon2id_hash_encoded(kHashPasses, kHashMemoryKib, kHashLanes, pin.data(), pin.size(),
                                       salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) fatal(std::string("Argon2 failed: ") + argon2_error_message(rc));
  std::string text(encoded.data());
  if (text.size() != kPhcLength) fatal("Argon2 gave a PIN hash text of an unexpected length");
  return text;
}

bool pin_matches(std::string_view stored, std::string_view pin) {
  if (!acceptable_phc(stored)) return false;
  const std::string encoded(stored);  // argon2 reads a NUL-terminated text
  return argon2id_verify(encoded.c_str(), pin.data(), pin.size()) == ARGON2_OK;
}

namespace {

// A stored count of wrong tries as it is read. Outside 0 to 5 it comes only from a damaged or restored
// file: below 0 it counts from none, and above 5 it counts as the tries that lock, so no sum of it can
// overflow.
std::int64_t stored_count(std::int64_t stored) {
  return std::clamp<std::int64_t>(stored, 0, kPinLockThreshold);
}

// The person's name and stored PIN hash with their count of wrong tries, when a typed PIN may be checked
// against it; the refusals for a person gone, no longer working, locked or without a PIN.
struct PinState {
  std::string name;
  std::string hash;
  std::int64_t failed = 0;
};

std::expected<PinState, AppError> read_pin_state(db::Db& db, Kind kind, std::int64_t id) {
  const std::string sql = fmt::format(
      "SELECT name, pin_hash, failed_pins, locked_at, active FROM {} WHERE id = ?1", kind_table(kind));
  auto q = db.query(sql, id);
  if (!q) return std::unexpected(AppError::from(q.error()));
  auto row = q->next();
  if (!row) return std::unexpected(AppError::from(row.error()));
  if (!*row) return std::unexpected(AppError::failed(std::string(kNotOnStaff)));
  std::string name = q->text(0);
  if (q->int64(4) == 0)
    return std::unexpected(AppError::failed(name + " is marked as no longer working here."));
  if (!q->is_null(3)) return std::unexpected(pin_problem(std::string(kPinLocked)));
  if (q->is_null(1))
    return std::unexpected(pin_problem(name + " has no PIN yet. The owner can set one on the Staff screen."));
  return PinState{std::move(name), q->text(1), stored_count(q->int64(2))};
}

}  // namespace

std::expected<PinToCheck, AppError> pin_to_check(db::Db& db, Kind kind, std::int64_t id,
                                                 std::string_view pin) {
  if (trim_white(pin).empty()) return std::unexpected(pin_problem("Enter your PIN."));
  PinState state = TRY(read_pin_state(db, kind, id));
  return PinToCheck{std::move(state.name), std::move(state.hash), state.failed};
}

bool typed_pin_matches(const PinToCheck& check, std::string_view pin) {
  return pin_matches(check.hash, trim_white(pin));
}

std::expected<std::optional<std::string>, AppError> record_pin_check(db::Db& db, Kind kind, std::int64_t id,
                                                                     const PinToCheck& checked,
                                                                     bool matched) {
  // Read again: the lock, the count and the PIN itself may have changed while the PIN was compared.
  const PinState state = TRY(read_pin_state(db, kind, id));
  if (state.hash != checked.hash) return std::optional<std::string>();
  if (!matched) {
    // A count already at the threshold locks now rather than promising tries that are not left.
    const std::int64_t count = state.failed + 1;
    if (auto stored = record_wrong_pin(db, kind, count, id, state.name); !stored)
      return std::unexpected(AppError::from(stored.error()));
    const std::int64_t left = kPinLockThreshold - count;
    if (left <= 0) return std::unexpected(pin_problem(std::string(kPinNowLocked)));
    if (left == 1) return std::unexpected(pin_problem("Wrong PIN. 1 more wrong try will lock it."));
    return std::unexpected(pin_problem(fmt::format("Wrong PIN. {} tries left before it locks.", left)));
  }
  if (state.failed > 0) {
    const std::string reset = fmt::format("UPDATE {} SET failed_pins = 0 WHERE id = ?1", kind_table(kind));
    if (auto done = db.run(reset, id); !done) return std::unexpected(AppError::from(done.error()));
  }
  return std::optional<std::string>(state.name);
}

std::expected<std::string, AppError> verify_pin(db::Db& db, Kind kind, std::int64_t id,
                                                std::string_view pin) {
  for (;;) {
    const PinToCheck check = TRY(pin_to_check(db, kind, id, pin));
    if (auto name = TRY(record_pin_check(db, kind, id, check, typed_pin_matches(check, pin)))) return *name;
  }
}

std::expected<WrongTries, DbError> stored_wrong_tries(db::Db& db, Kind kind, std::int64_t id) {
  const std::string sql =
      fmt::format("SELECT failed_pins, locked_at IS NOT NULL FROM {} WHERE id = ?1", kind_table(kind));
  auto q = TRY(db.query(sql, id));
  if (!TRY(q.next())) return WrongTries{};
  return WrongTries{stored_count(q.int64(0)), q.int64(1) != 0};
}

std::expected<void, DbError> record_wrong_pin(db::Db& db, Kind kind, std::int64_t new_count, std::int64_t id,
                                              std::string_view name) {
  // SQLite 3.15 has no iif().
  const std::string sql = fmt::format(
      "UPDATE {} SET failed_pins = ?1, locked_at = CASE WHEN ?1 >= ?2 THEN ?3 ELSE NULL END WHERE id = ?4",
      kind_table(kind));
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    if (auto r = tx.run(sql, new_count, kPinLockThreshold, now_stamp(), id); !r) return r;
    if (new_count >= kPinLockThreshold) {
      if (auto r = audit(tx, kind_text(kind), id, std::nullopt, "pin.locked", name); !r) return r;
    }
    return {};
  });
}

std::expected<void, DbError> unlock_pin_tx(db::Db& db, Kind kind, std::int64_t id) {
  const std::string sql =
      fmt::format("UPDATE {} SET failed_pins = 0, locked_at = NULL WHERE id = ?1", kind_table(kind));
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    if (auto r = tx.run(sql, id); !r) return r;
    if (tx.changes() == 0) return std::unexpected(DbError(AppError::failed(std::string(kNotOnStaff))));
    const std::string detail = fmt::format("{}:{}", kind_text(kind), id);
    return audit(tx, "system", std::nullopt, std::nullopt, "pin.unlock", detail);
  });
}

std::expected<std::string, AppError> check_owner_approval(db::Db& db, const OwnerApproval& approval) {
  auto is_owner =
      db.one_int("SELECT access_role = 'owner' AND active = 1 FROM staff WHERE id = ?1", approval.owner_id);
  if (!is_owner) return std::unexpected(AppError::from(is_owner.error()));
  if (is_owner->value_or(0) == 0)
    return std::unexpected(AppError::invalid({Problem{"ownerId", std::string(kChooseOwner)}}));
  return verify_pin(db, Kind::Staff, approval.owner_id, approval.pin);
}

}  // namespace quorva
