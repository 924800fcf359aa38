#include "messages/sent_messages.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace quorva {
namespace {

// The detail members a button needs. A detail that is missing, not JSON or of another shape gives
// nothing for the member concerned, never a failure.
struct SentDetail {
  std::optional<std::int64_t> batch_id;
  std::optional<std::string> date;
};

SentDetail read_detail(const std::optional<std::string>& text) {
  SentDetail detail;
  if (!text) return detail;
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object()) return detail;
  if (auto batch = parsed.find("batchId"); batch != parsed.end()) {
    if (batch->is_number_unsigned()) {
      const auto value = batch->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        detail.batch_id = static_cast<std::int64_t>(value);
    } else if (batch->is_number_integer()) {
      detail.batch_id = batch->get<std::int64_t>();
    }
  }
  if (auto date = parsed.find("date"); date != parsed.end() && date->is_string())
    detail.date = date->get<std::string>();
  return detail;
}

// Fee reminders by time; absence messages whose detail holds the day as written, or any escape
// (a date written with one still matches once read), narrowed by reading the JSON below.
constexpr std::string_view kSentSql =
    "SELECT a.id, substr(a.action, 10), a.entity_id, a.detail, a.at, s.name "
    "FROM audit_log a LEFT JOIN staff s ON a.actor_kind = 'staff' AND s.id = a.actor_id "
    "WHERE a.action = 'whatsapp.fee' AND a.entity = 'student' AND a.at >= ?1 "
    "UNION ALL "
    "SELECT a.id, substr(a.action, 10), a.entity_id, a.detail, a.at, s.name "
    "FROM audit_log a LEFT JOIN staff s ON a.actor_kind = 'staff' AND s.id = a.actor_id "
    "WHERE a.action = 'whatsapp.absent' AND a.entity = 'student' "
    "AND (instr(a.detail, ?2) > 0 OR instr(a.detail, '\\') > 0) "
    "ORDER BY 5, 1";

}  // namespace

std::expected<std::vector<SentMessage>, DbError> sent_messages(db::Db& db, Date day) {
  const std::string day_text = date_text(day);
  const std::string since = date_text(std::chrono::sys_days{day} - std::chrono::days{30});
  auto q = TRY(db.query(kSentSql, since, day_text));
  std::vector<SentMessage> sent;
  while (TRY(q.next())) {
    SentDetail detail = read_detail(q.opt_text(3));
    std::string kind = q.text(1);
    if (kind == "absent" && detail.date != day_text) continue;
    sent.push_back({std::move(kind), q.opt_int64(2).value_or(0), detail.batch_id, std::move(detail.date),
                    q.text(4), q.opt_text(5)});
  }
  return sent;
}

}  // namespace quorva
