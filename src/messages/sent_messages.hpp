#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// An opening as it is read, its texts borrowed from the row or the staff names while it is handed over.
struct SentView {
  std::string_view kind;
  std::int64_t student_id = 0;
  std::optional<std::int64_t> batch_id;
  std::optional<std::string_view> date;
  std::string_view at;
  std::optional<std::string_view> by;
};
SentView view_of(const SentMessage& sent);
SentMessage owned(const SentView& sent);

// The absence messages for classes on the day and the fee reminders opened from 30 days before it on,
// oldest first.
[[nodiscard]] std::expected<std::vector<SentMessage>, DbError> sent_messages(db::Db& db, Date day);
// The same openings in the same order, each handed to visit as it is read rather than kept: the list of a
// day long past holds every fee reminder since.
[[nodiscard]] std::expected<void, DbError> each_sent_message(
    db::Db& db, Date day, const std::function<void(const SentView&)>& visit);

}  // namespace quorva
