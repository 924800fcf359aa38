#pragma once
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/roles.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// PIN check-in and check-out on the office PC, and the register read from them.
namespace quorva {

// The answer of a punch: whose, "in" or "out", and the moment stored.
struct PunchResult {
  std::string name;
  std::string action;
  std::string at;
  bool operator==(const PunchResult&) const = default;
};

// One person who may check in, with today's newest check-in.
struct CheckinPerson {
  Kind kind = Kind::Staff;
  std::int64_t id = 0;
  std::string name;
  std::string role;
  std::optional<std::string> photo;
  bool has_pin = false;
  bool pin_locked = false;
  std::optional<std::string> check_in;
  std::optional<std::string> check_out;
};

// One person's month of check-ins.
struct CheckinMonthRow {
  Kind kind = Kind::Staff;
  std::int64_t id = 0;
  std::string name;
  std::int64_t days = 0;
  std::int64_t minutes = 0;
  std::int64_t no_check_out = 0;
  bool operator==(const CheckinMonthRow&) const = default;
};

// Today's open check-in of the person, as found before a punch.
struct OpenCheckin {
  std::int64_t id = 0;
  std::string check_in;
};

// Checks the person's pay type and PIN, then checks them in, or out of today's open check-in; `now` is
// the one clock reading of the call.
[[nodiscard]] std::expected<PunchResult, AppError> punch(db::Db& db, Kind kind, std::int64_t id,
                                                         std::string_view pin, std::time_t now);
// One transaction: the check-in row opened or closed, and its "checkin.in" or "checkin.out" audit row.
[[nodiscard]] std::expected<void, DbError> punch_tx(db::Db& db, const std::optional<OpenCheckin>& open,
                                                    std::string_view moment, std::string_view column,
                                                    std::int64_t id, Kind kind, std::string_view action,
                                                    std::string_view name);
// Active staff and monthly-paid teachers with today's check-in, by lower-cased name.
[[nodiscard]] std::expected<std::vector<CheckinPerson>, AppError> checkin_people(db::Db& db, Date today);
// Each person's days, minutes at work and days without check-out in the month; "Pick a month." for a
// month not of the strict form.
[[nodiscard]] std::expected<std::vector<CheckinMonthRow>, AppError> checkin_month(db::Db& db,
                                                                                  std::string_view month,
                                                                                  Date today);

}  // namespace quorva
