#include "messages/sent_messages.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/result.hpp"
#include "store/audit_indexes.hpp"

namespace quorva {
namespace {

// The detail members a button needs. A detail that is missing, not JSON or of another shape gives
// nothing for the member concerned, never a failure. The date points into the row's detail, or into
// the parser's copy kept here, so a detail is read in place and never moved.
struct SentDetail {
  SentDetail() = default;
  SentDetail(const SentDetail&) = delete;
  SentDetail& operator=(const SentDetail&) = delete;

  std::optional<std::int64_t> batch_id;
  std::optional<std::string_view> date;
  std::string parsed_date;
};

// A literal's length is known when compiling, so the comparison is a few loads rather than a call:
// every opening read passes here half a dozen times.
template <std::size_t N>
bool take(std::string_view& text, const char (&literal)[N]) {
  const std::string_view prefix(literal, N - 1);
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
bool read_written_detail(std::string_view text, SentDetail& detail) {
  if (!take(text, R"({"batchId":)")) return false;
  if (!take(text, "null")) {
    detail.batch_id = take_integer(text);
    if (!detail.batch_id) return false;
  }
  if (!take(text, R"(,"date":)")) return false;
  if (!take(text, "null")) {
    detail.date = take_plain_string(text);
    if (!detail.date) return false;
  }
  return take(text, R"(,"lang":)") && take_plain_string(text) && text == "}";
}

void parse_detail(std::string_view text, SentDetail& detail) {
  detail.batch_id.reset();
  detail.date.reset();
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return;
  if (auto batch = parsed.find("batchId"); batch != parsed.end()) {
    if (batch->is_number_unsigned()) {
      const auto value = batch->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        detail.batch_id = static_cast<std::int64_t>(value);
    } else if (batch->is_number_integer()) {
      detail.batch_id = batch->get<std::int64_t>();
    }
  }
  if (auto date = parsed.find("date"); date != parsed.end() && date->is_string()) {
    detail.parsed_date = date->get<std::string>();
    detail.date = detail.parsed_date;
  }
}

// Fills an empty detail from the row's column. A NULL reads as empty text, which gives nothing too.
void read_detail(const db::Query& q, int col, SentDetail& detail) {
  const std::string_view text = q.text_view(col);
  if (!read_written_detail(text, detail)) parse_detail(text, detail);
}

// Fee reminders come from an index holding every column read, already in time order.
constexpr std::string_view kFeeSql =
    "SELECT a.id, a.entity_id, a.detail, a.at, CASE WHEN a.actor_kind = 'staff' THEN a.actor_id END "
    "FROM audit_log a INDEXED BY audit_log_whatsapp_fee "
    "WHERE a.action = 'whatsapp.fee' AND a.entity = 'student' AND a.at >= ?1 ORDER BY a.at, a.id";

// Absence messages are found by the class date the index reads out of their details; every detail it
// can't read that way is keyed '' and read below. INDEXED BY turns a key that is not the index's into a
// failure to prepare rather than a scan.
const std::string& absent_sql() {
  static const std::string sql = fmt::format(
      "SELECT a.id, a.entity_id, a.detail, a.at, CASE WHEN a.actor_kind = 'staff' THEN a.actor_id END "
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

std::optional<std::string_view> staff_name(const StaffNames& names, const db::Query& q) {
  const std::int64_t id = q.int64(4);
  if (id == 0 && q.is_null(4)) return std::nullopt;
  const auto found = names.find(id);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// The opening on the query's row, borrowing from the row, the detail and the names; a NULL student
// reads as 0.
SentView row_view(const db::Query& q, std::string_view kind, const StaffNames& names,
                  const SentDetail& detail) {
  return {kind, q.int64(1), detail.batch_id, detail.date, q.text_view(3), staff_name(names, q)};
}

// An opening with its row id, which orders openings of the same second.
struct Opening {
  std::int64_t id = 0;
  SentMessage message;
};

// The absence messages for classes on the day, in time order: few, so they are kept while the fee
// reminders stream past them.
std::expected<std::vector<Opening>, DbError> day_absences(db::Db& db, const std::string& day,
                                                          const StaffNames& names) {
  auto q = TRY(db.query(absent_sql(), day));
  std::vector<Opening> found;
  while (TRY(q.next())) {
    SentDetail detail;
    read_detail(q, 2, detail);
    if (detail.date != day) continue;
    found.push_back({q.int64(0), owned(row_view(q, "absent", names, detail))});
  }
  return found;
}

bool earlier(const Opening& opening, std::string_view at, std::int64_t id) {
  const std::string_view opened = opening.message.at;
  return opened < at || (opened == at && opening.id < id);
}

}  // namespace

SentView view_of(const SentMessage& sent) {
  return {sent.kind, sent.student_id, sent.batch_id, sent.date, sent.at, sent.by};
}

SentMessage owned(const SentView& sent) {
  return {std::string(sent.kind), sent.student_id,
          sent.batch_id,          sent.date ? std::optional<std::string>(*sent.date) : std::nullopt,
          std::string(sent.at),   sent.by ? std::optional<std::string>(*sent.by) : std::nullopt};
}

std::expected<void, DbError> each_sent_message(db::Db& db, Date day,
                                               const std::function<void(const SentView&)>& visit) {
  const std::string since = date_text(std::chrono::sys_days{day} - std::chrono::days{30});
  const StaffNames names = TRY(staff_names(db));
  const std::vector<Opening> absences = TRY(day_absences(db, date_text(day), names));
  auto absence = absences.begin();
  auto fees = TRY(db.query(kFeeSql, since));
  while (TRY(fees.next())) {
    SentDetail detail;
    read_detail(fees, 2, detail);
    const SentView fee = row_view(fees, "fee", names, detail);
    for (const std::int64_t id = fees.int64(0); absence != absences.end() && earlier(*absence, fee.at, id);
         ++absence)
      visit(view_of(absence->message));
    visit(fee);
  }
  for (; absence != absences.end(); ++absence)
    visit(view_of(absence->message));
  return {};
}

std::expected<std::vector<SentMessage>, DbError> sent_messages(db::Db& db, Date day) {
  std::vector<SentMessage> sent;
  TRY(each_sent_message(db, day, [&](const SentView& opening) { sent.push_back(owned(opening)); }));
  return sent;
}

}  // namespace quorva
