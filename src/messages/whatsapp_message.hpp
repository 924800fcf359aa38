#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// Building a message to a parent from its template, and recording that it was opened in WhatsApp.
namespace quorva {

// What a WhatsApp button asks for; every field may be left out ("", 0, nothing).
struct MessageInput {
  std::string kind;
  std::int64_t student_id = 0;
  std::optional<std::int64_t> batch_id = std::nullopt;
  std::optional<std::string> date = std::nullopt;
  std::optional<std::string> lang = std::nullopt;
  bool operator==(const MessageInput&) const = default;
};

// A filled message and the link that opens it.
struct WhatsAppMessage {
  std::string lang;
  std::string phone;
  std::string text;
  std::string link;
  bool operator==(const WhatsAppMessage&) const = default;
};

// The answer of whatsapp_open.
struct OpenedMessage {
  std::string at;
  std::string lang;
};

// The batch of a missed class and when that class starts on the day.
struct MessageBatch {
  std::string class_name;
  std::string subject;
  std::optional<std::string> label;
  std::optional<std::string> start_time;
};

// The message for the input, its failures in the order the office sees them; opens nothing.
[[nodiscard]] std::expected<WhatsAppMessage, AppError> build_message(db::Db& db, std::int64_t year_id,
                                                                     const MessageInput& input, Date today);
// The body with each (braced name, value) pair replaced in list order, each step on the text the
// steps before it left.
std::string fill_template(std::string_view body,
                          const std::vector<std::pair<std::string_view, std::string>>& pairs);
// The batch and its start on the day: the class held that day, else the timetable for its weekday;
// nothing when the batch is gone.
[[nodiscard]] std::expected<std::optional<MessageBatch>, DbError> batch_for_message(db::Db& db,
                                                                                    std::int64_t batch_id,
                                                                                    std::string_view day);
// Records the opening (its audit row) and gives its time stamp.
[[nodiscard]] std::expected<std::string, AppError> record_sent(db::Db& db, const MessageInput& input,
                                                               std::string_view lang);
// One write transaction holding the audit row "whatsapp.{kind}" about the student.
[[nodiscard]] std::expected<void, DbError> record_sent_tx(db::Db& db, const MessageInput& input,
                                                          std::string_view detail);

}  // namespace quorva
