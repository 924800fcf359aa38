#include "messages/whatsapp_message.hpp"

#include <algorithm>

#include "app/centre.hpp"
#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/json_out.hpp"
#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "calendar/batches.hpp"
#include "fees/fees.hpp"
#include "messages/whatsapp.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string>>;

struct MessageStudent {
  std::string name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::optional<std::string> msg_lang;
};

// Indexes into fill_in_names().
enum class FillIn : std::size_t { Parent, Student, Batch, Time, Day, Amount, Due, YearName, Centre };

// Relies on the FillIn order matching kFillIns in whatsapp.cpp; FillIn::Day is index 4, which is
// "{date}".
std::string_view fill_in(FillIn name) {
  return fill_in_names()[static_cast<std::size_t>(name)];
}

std::expected<std::optional<MessageStudent>, DbError> message_student(db::Db& db, std::int64_t id) {
  auto q = TRY(db.query("SELECT name, parent_name, parent_phone, msg_lang FROM students WHERE id = ?1", id));
  // No row gives an empty optional rather than an error, so the caller can give its own message.
  if (!TRY(q.next())) return std::optional<MessageStudent>{};
  return MessageStudent{q.text(0), q.opt_text(1), q.opt_text(2), q.opt_text(3)};
}

std::string choose_lang(const MessageInput& input, const MessageStudent& student, const Setup& setup) {
  // A requested language counts only if it is ml, en or hi; "ta" with no student language falls
  // through to the default.
  if (input.lang && is_message_lang(*input.lang)) return *input.lang;
  if (student.msg_lang) return *student.msg_lang;
  return setup.default_lang;
}

std::string template_body(const Setup& setup, std::string_view kind, std::string_view lang) {
  auto found = std::ranges::find_if(setup.templates,
                                    [&](const Template& t) { return t.kind == kind && t.lang == lang; });
  // A kind and language with no stored template give an empty body, so the message text comes out
  // empty.
  return found == setup.templates.end() ? std::string() : found->body;
}

std::expected<std::string, AppError> year_name(db::Db& db, std::int64_t year_id) {
  auto name = TRY(db.one_text("SELECT name FROM academic_years WHERE id = ?1", year_id));
  // A year id with no row becomes a fault rather than a user-facing failure.
  if (!name) return std::unexpected(AppError::fault("Query returned no rows"));
  return *name;
}

std::expected<void, AppError> add_fee_pairs(db::Db& db, Pairs& pairs, std::int64_t student_id,
                                            std::int64_t year_id, Date today) {
  const FeeRow row = TRY(fee_row(db, student_id, year_id, today));
  // Shows what is due now when that is positive; with due_now 0 the whole balance is shown after
  // the ₹ sign.
  pairs.emplace_back(fill_in(FillIn::Amount), "₹" + rupees(row.due_now > 0 ? row.due_now : row.balance));
  // The date something fell due is preferred to the next due date; with neither, {due} becomes
  // empty.
  const std::optional<std::string>& due = row.due_since ? row.due_since : row.next_due;
  pairs.emplace_back(fill_in(FillIn::Due), due ? show_date(*due) : std::string());
  pairs.emplace_back(fill_in(FillIn::Day), show_date(date_text(today)));
  return {};
}

std::expected<void, AppError> add_absence_pairs(db::Db& db, Pairs& pairs, const MessageInput& input,
                                                Date today) {
  if (!input.batch_id) return std::unexpected(AppError::failed("Which class was missed?"));
  // The class date defaults to today, and it also decides which day's start time is looked up.
  const std::string day = input.date.value_or(date_text(today));
  const auto batch = TRY(batch_for_message(db, *input.batch_id, day));
  if (!batch) return std::unexpected(AppError::failed("That batch no longer exists."));
  pairs.emplace_back(fill_in(FillIn::Batch), batch_name(batch->class_name, batch->subject, batch->label));
  pairs.emplace_back(fill_in(FillIn::Time),
                     batch->start_time ? show_time(*batch->start_time) : std::string());
  pairs.emplace_back(fill_in(FillIn::Day), show_date(day));
  return {};
}

std::string detail_of(const MessageInput& input, std::string_view lang) {
  // sent_messages.cpp reads these members back. Its quick reader expects batchId, date and lang in
  // this order, and otherwise parses the JSON in full.
  JsonWriter out;
  out.begin_object()
      .field("batchId", input.batch_id)
      .field("date", input.date)
      .field("lang", lang)
      .end_object();
  return out.take();
}

}  // namespace

std::string fill_template(std::string_view body, const Pairs& pairs) {
  std::string text(body);
  for (const auto& [name, value] : pairs) {
    // An empty name would match at from without advancing, so the loop would never end.
    if (name.empty()) continue;
    std::string next;
    std::size_t from = 0;
    // Each pair replaces every occurrence before the next pair runs: "Hi {parent}, {parent}" with
    // "Sir" gives "Hi Sir, Sir". A braced name with no pair, such as {amount} in an absence
    // message, stays as written.
    for (std::size_t at; (at = text.find(name, from)) != std::string::npos; from = at + name.size()) {
      next.append(text, from, at - from);
      next += value;
    }
    next.append(text, from);
    text = std::move(next);
  }
  return text;
}

std::expected<std::optional<MessageBatch>, DbError> batch_for_message(db::Db& db, std::int64_t batch_id,
                                                                      std::string_view day) {
  // The start time is the session's on that date if one exists, else the timetable's for that
  // weekday, where strftime %w counts Sunday as 0; with neither it is NULL.
  auto q =
      TRY(db.query("SELECT b.class, b.subject, b.label, "
                   "coalesce((SELECT start_time FROM sessions WHERE batch_id = b.id AND date = ?2), "
                   "(SELECT start_time FROM timetable WHERE batch_id = b.id "
                   "AND weekday = CAST(strftime('%w', ?2) AS INTEGER))) "
                   "FROM batches b WHERE b.id = ?1",
                   batch_id, day));
  if (!TRY(q.next())) return std::optional<MessageBatch>{};
  return MessageBatch{q.text(0), q.text(1), q.opt_text(2), q.opt_text(3)};
}

std::expected<WhatsAppMessage, AppError> build_message(db::Db& db, std::int64_t year_id,
                                                       const MessageInput& input, Date today) {
  if (input.kind != "absent" && input.kind != "fee")
    return std::unexpected(AppError::failed("Unknown message."));
  const auto student = TRY(message_student(db, input.student_id));
  if (!student) return std::unexpected(AppError::failed("That student no longer exists."));
  // Only the digits go into the link: a number or code restored or edited by hand could otherwise carry
  // "&text=" or "#" and rewrite the link handed to the system.
  const std::string stored_digits = student->parent_phone ? digits_only(*student->parent_phone) : "";
  if (stored_digits.empty())
    return std::unexpected(AppError::failed(
        student->name + " has no parent's phone number. Add it on the Students screen first."));
  const Setup setup = TRY(whatsapp::load_setup(db));
  // A number kept with the centre's own code or a leading 0 loses it, so the code is not put in front
  // twice; any other digits go as stored.
  const std::string country_code = digits_only(setup.country_code);
  const std::string parent_digits = mobile_digits(stored_digits, country_code);
  const std::string lang = choose_lang(input, *student, setup);
  const std::string body = template_body(setup, input.kind, lang);
  const auto centre = TRY(load_centre(db));
  Pairs pairs;
  // A missing parent name reads as "Parent"; a missing centre leaves {centre} empty.
  pairs.emplace_back(fill_in(FillIn::Parent), student->parent_name.value_or("Parent"));
  pairs.emplace_back(fill_in(FillIn::Student), student->name);
  pairs.emplace_back(fill_in(FillIn::Centre), centre ? centre->name : std::string());
  pairs.emplace_back(fill_in(FillIn::YearName), TRY(year_name(db, year_id)));
  // The kind is already known to be absent or fee, so the else branch is the absence case.
  if (input.kind == "fee")
    TRY(add_fee_pairs(db, pairs, input.student_id, year_id, today));
  else
    TRY(add_absence_pairs(db, pairs, input, today));
  WhatsAppMessage message;
  message.lang = lang;
  message.text = fill_template(body, pairs);
  message.phone = country_code + parent_digits;
  message.link = "whatsapp://send?phone=" + message.phone + "&text=" + percent_encode(message.text);
  return message;
}

std::expected<std::string, AppError> record_sent(db::Db& db, const MessageInput& input,
                                                 std::string_view lang) {
  // The stamp is taken before the audit row is written, and it is what whatsapp_open hands back.
  std::string at = now_stamp();
  TRY(record_sent_tx(db, input, detail_of(input, lang)));
  return at;
}

std::expected<void, DbError> record_sent_tx(db::Db& db, const MessageInput& input, std::string_view detail) {
  return in_transaction(db, [&](db::Db& tx) {
    // The action becomes whatsapp.absent or whatsapp.fee, the two that sent_messages.cpp queries,
    // with the student as entity.
    return audit_entity(tx, "whatsapp." + input.kind, "student", input.student_id, detail);
  });
}

}  // namespace quorva
