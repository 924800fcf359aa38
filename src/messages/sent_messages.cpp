#include "messages/sent_messages.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_map>

#include "base/result.hpp"
#include "store/audit_indexes.hpp"

namespace quorva {
namespace {

// The detail members a button needs. A detail that is missing, not JSON or of another shape gives
// nothing for the member concerned, never a failure.
struct SentDetail {
  std::optional<std::int64_t> batch_id;
  std::optional<std::string> date;
};

bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A JSON integer without a leading zero, short enough to fit in 64 bits whatever its digits.
std::optional<std::int64_t> take_integer(std::string_view& text) {
  const std::size_t sign = text.starts_with('-') ? 1 : 0;
  std::size_t end = sign;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  const std::size_t digits = end - sign;
  if (digits == 0 || digits > 18 || (text[sign] == '0' && (digits > 1 || sign == 1))) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + end, value);
  text.remove_prefix(end);
  return value;
}

// A JSON string of printable ASCII without escapes: its text is what sits between the quotes.
std::optional<std::string_view> take_plain_string(std::string_view& text) {
  if (!take(text, "\"")) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::string_view inside = text.substr(0, i);
      text.remove_prefix(i + 1);
      return inside;
    }
    if (c == '\\' || c < 0x20 || c > 0x7e) return std::nullopt;
  }
  return std::nullopt;
}

// The detail exactly as an opening writes it, read without a JSON parser; any other text (escapes,
// other letters, spacing, members or order) is left to the parser.
std::optional<SentDetail> read_written_detail(std::string_view text) {
  SentDetail detail;
  if (!take(text, R"({"batchId":)")) return std::nullopt;
  if (!take(text, "null")) {
    detail.batch_id = take_integer(text);
    if (!detail.batch_id) return std::nullopt;
  }
  if (!take(text, R"(,"date":)")) return std::nullopt;
  if (!take(text, "null")) {
    const auto date = take_plain_string(text);
    if (!date) return std::nullopt;
    detail.date = std::string(*date);
  }
  if (!take(text, R"(,"lang":)") || !take_plain_string(text) || text != "}") return std::nullopt;
  return detail;
}

SentDetail parse_detail(std::string_view text) {
  SentDetail detail;
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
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

SentDetail read_detail(const db::Query& q, int col) {
  if (q.is_null(col)) return {};
  const std::string_view text = q.text_view(col);
  if (auto written = read_written_detail(text)) return std::move(*written);
  return parse_detail(text);
}

// Fee reminders come from an index holding every column read, already in time order.
constexpr std::string_view kFeeSql =
    "SELECT a.id, a.entity_id, a.detail, a.at, a.actor_kind = 'staff', a.actor_id "
    "FROM audit_log a INDEXED BY audit_log_whatsapp_fee "
    "WHERE a.action = 'whatsapp.fee' AND a.entity = 'student' AND a.at >= ?1 ORDER BY a.at, a.id";

// Absence messages are found by the class date the index reads out of their details; every detail it
// can't read that way is keyed '' and read below. INDEXED BY turns a key that is not the index's into a
// failure to prepare rather than a scan.
const std::string& absent_sql() {
  static const std::string sql = fmt::format(
      "SELECT a.id, a.entity_id, a.detail, a.at, a.actor_kind = 'staff', a.actor_id "
      "FROM audit_log a INDEXED BY audit_log_whatsapp_absent "
      "WHERE a.action = 'whatsapp.absent' AND a.entity = 'student' AND {} IN (?1, '') "
      "ORDER BY a.at, a.id",
      db::kAbsentDateKey);
  return sql;
}

using StaffNames = std::unordered_map<std::int64_t, std::string>;

// The staff names by id, read once rather than looked up for every row: the staff are few.
std::expected<StaffNames, DbError> staff_names(db::Db& db) {
  auto q = TRY(db.query("SELECT id, name FROM staff"));
  StaffNames names;
  while (TRY(q.next()))
    names.emplace(q.int64(0), q.text(1));
  return names;
}

std::optional<std::string> staff_name(const StaffNames& names, const db::Query& q) {
  if (q.int64(4) == 0 || q.is_null(5)) return std::nullopt;
  const auto found = names.find(q.int64(5));
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// An opening with its row id, which orders openings of the same second.
struct Opening {
  std::int64_t id = 0;
  SentMessage message;
};

// The openings a query finds, in its order; an absence is kept only when its detail's date is the day.
std::expected<std::vector<Opening>, DbError> openings(db::Db& db, std::string_view sql,
                                                      const std::string& arg, std::string_view kind,
                                                      const StaffNames& names, const std::string* day) {
  auto q = TRY(db.query(sql, arg));
  std::vector<Opening> found;
  while (TRY(q.next())) {
    SentDetail detail = read_detail(q, 2);
    if (day && detail.date != *day) continue;
    found.push_back({q.int64(0),
                     {std::string(kind), q.opt_int64(1).value_or(0), detail.batch_id, std::move(detail.date),
                      q.text(3), staff_name(names, q)}});
  }
  return found;
}

// Both lists in time order, then by row id, as one.
std::vector<SentMessage> merged(std::vector<Opening> a, std::vector<Opening> b) {
  const auto earlier = [](const Opening& x, const Opening& y) {
    return std::tie(x.message.at, x.id) < std::tie(y.message.at, y.id);
  };
  std::vector<SentMessage> sent;
  sent.reserve(a.size() + b.size());
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() || j != b.end()) {
    const bool take_b = i == a.end() || (j != b.end() && earlier(*j, *i));
    sent.push_back(std::move(take_b ? (j++)->message : (i++)->message));
  }
  return sent;
}

}  // namespace

std::expected<std::vector<SentMessage>, DbError> sent_messages(db::Db& db, Date day) {
  const std::string day_text = date_text(day);
  const std::string since = date_text(std::chrono::sys_days{day} - std::chrono::days{30});
  const StaffNames names = TRY(staff_names(db));
  auto fees = TRY(openings(db, kFeeSql, since, "fee", names, nullptr));
  auto absences = TRY(openings(db, absent_sql(), day_text, "absent", names, &day_text));
  return merged(std::move(fees), std::move(absences));
}

}  // namespace quorva
