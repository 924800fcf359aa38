#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// The WhatsApp messages opened, read back from their audit rows so the buttons can show "Sent …".
namespace quorva {

// One opening: "absent" or "fee", about which student, batch and class date, when and by whom.
struct SentMessage {
  std::string kind;
  std::int64_t student_id = 0;
  std::optional<std::int64_t> batch_id;
  std::optional<std::string> date;
  std::string at;
  std::optional<std::string> by;
  bool operator==(const SentMessage&) const = default;
};

// The absence messages for classes on the day and the fee reminders opened from 30 days before it on,
// oldest first.
[[nodiscard]] std::expected<std::vector<SentMessage>, DbError> sent_messages(db::Db& db, Date day);

}  // namespace quorva
