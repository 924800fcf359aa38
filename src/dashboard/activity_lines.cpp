/*
 * Turns one audit row into one line of "Recent activity". The row's action selects a rule in
 * kLines, which gives a pattern with {slot} holes, a tone, an owner-only flag and up to four
 * slots. sentence walks the pattern and asks slot_value for each hole. slot_value reads the row or
 * a Detail, which parses the stored detail as JSON at most once and only when a member is needed.
 * activity_line is the entry point. names_student_by_detail and detail_as_integer let
 * recent_activity look up a student by the id stored as the detail before the line is built.
 */
#include "dashboard/activity_lines.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/dates.hpp"
#include "base/money.hpp"
#include "base/text.hpp"

namespace quorva {
namespace {

using DetailJson = nlohmann::json;

// How a {slot} of a sentence is filled.
enum class Fill {
  DetailText,    // the detail as stored
  Text,          // a text member
  Money,         // an integer member as "₹1,500"
  Integer,       // an integer member
  Count,         // the number of elements of an array member
  Student,       // the row's student, else the member "name", else "a student"
  Substitute,    // " by {teacher} (substitute)" when the member "substitute" is true
  ShownDate,     // a text member shown as 9 Dec 2026
  RestoredDate,  // the first ten characters of a text member shown as 9 Dec 2026
};

// OkUnlessAbsent is settled per row in tone_text: "warn" when the detail's "absent" array has
// elements, else "ok". The other tones map to fixed words.
enum class Tone { Plain, Ok, Warn, Bad, OkUnlessAbsent };

// name is the text between braces in a pattern. member is the detail key read; DetailText and
// Student ignore it and read the whole detail or the row.
struct Slot {
  std::string_view name;
  Fill fill = Fill::Text;
  std::string_view member;
};

// Unused entries of slots are default Slots with an empty name, and find_slot skips those.
struct LineRule {
  std::string_view action;
  std::string_view pattern;
  Tone tone;
  bool owner_only;
  std::array<Slot, 4> slots;
};

// Values for owner_only: activity_line drops kOwner rules when the viewer is not an owner.
constexpr bool kOwner = true;
constexpr bool kAll = false;

// rule_of searches this table in order, so if an action appeared twice only its first rule would
// be used. A {name} in a pattern with no slot of that name is dropped from the sentence.
constexpr LineRule kLines[] = {
    {"device.new",
     "New phone waiting for approval: {detail}",
     Tone::Warn,
     kAll,
     {{{"detail", Fill::DetailText, {}}}}},
    {"checkin.in", "{detail} checked in", Tone::Plain, kAll, {{{"detail", Fill::DetailText, {}}}}},
    {"checkin.out", "{detail} checked out", Tone::Plain, kAll, {{{"detail", Fill::DetailText, {}}}}},
    {"pin.locked",
     "{detail}'s PIN locked after 5 wrong tries",
     Tone::Bad,
     kAll,
     {{{"detail", Fill::DetailText, {}}}}},
    {"salary.paid",
     "{name}'s salary marked paid \u00b7 {net}",
     Tone::Ok,
     kOwner,
     {{{"name", Fill::Text, "name"}, {"net", Fill::Money, "net"}}}},
    {"salary.advance",
     "Advance of {amount} given",
     Tone::Plain,
     kOwner,
     {{{"amount", Fill::Money, "amount"}}}},
    {"payment.take",
     "Took {amount} from {student} \u00b7 {receipt}",
     Tone::Ok,
     kAll,
     {{{"amount", Fill::Money, "amount"},
       {"student", Fill::Text, "student"},
       {"receipt", Fill::Text, "receipt"}}}},
    {"payment.cancel",
     "Cancelled receipt {receipt} ({student}): {reason}",
     Tone::Bad,
     kAll,
     {{{"receipt", Fill::Text, "receipt"},
       {"student", Fill::Text, "student"},
       {"reason", Fill::Text, "reason"}}}},
    {"whatsapp.fee",
     "WhatsApp fee reminder to {student}'s parent",
     Tone::Plain,
     kAll,
     {{{"student", Fill::Student, {}}}}},
    {"whatsapp.absent",
     "WhatsApp absence message to {student}'s parent",
     Tone::Plain,
     kAll,
     {{{"student", Fill::Student, {}}}}},
    {"device.reject",
     "Refused a phone for {teacher}",
     Tone::Bad,
     kAll,
     {{{"teacher", Fill::Text, "teacher"}}}},
    {"device.approve", "Approved {teacher}'s phone", Tone::Ok, kAll, {{{"teacher", Fill::Text, "teacher"}}}},
    {"student.create",
     "Added student {name} (class {class})",
     Tone::Ok,
     kAll,
     {{{"name", Fill::Text, "name"}, {"class", Fill::Text, "class"}}}},
    {"student.deactivate",
     "Marked {student} as left the centre",
     Tone::Plain,
     kAll,
     {{{"student", Fill::Student, {}}}}},
    {"student.reactivate", "Brought back {student}", Tone::Plain, kAll, {{{"student", Fill::Student, {}}}}},
    {"holiday.create", "Added a holiday", Tone::Plain, kAll, {}},
    {"backup.restore",
     "Restored a backup made {date}",
     Tone::Warn,
     kAll,
     {{{"date", Fill::RestoredDate, "createdAt"}}}},
    {"backup.password_set", "Set the backup password; backups started", Tone::Ok, kAll, {}},
    {"backup.password_change", "Changed the backup password", Tone::Warn, kAll, {}},
    {"attendance.save",
     "{batch} attendance taken{sub}: {present} present, {absent} absent",
     Tone::OkUnlessAbsent,
     kAll,
     {{{"batch", Fill::Text, "batch"},
       {"sub", Fill::Substitute, "teacher"},
       {"present", Fill::Integer, "present"},
       {"absent", Fill::Count, "absent"}}}},
    {"attendance.update",
     "{batch} attendance corrected{sub}: {present} present, {absent} absent",
     Tone::OkUnlessAbsent,
     kAll,
     {{{"batch", Fill::Text, "batch"},
       {"sub", Fill::Substitute, "teacher"},
       {"present", Fill::Integer, "present"},
       {"absent", Fill::Count, "absent"}}}},
    {"attendance.edit_approved",
     "{approvedBy} approved a late correction to {batch} on {date}",
     Tone::Warn,
     kAll,
     {{{"approvedBy", Fill::Text, "approvedBy"},
       {"batch", Fill::Text, "batch"},
       {"date", Fill::ShownDate, "date"}}}},
};

// A JSON integer that fits a signed 64-bit number. The parser keeps positive integers as unsigned,
// so those above the signed range are refused here.
std::optional<std::int64_t> integer_of(const DetailJson& value) {
  // For example, 9223372036854775807 passes, while 9223372036854775808 is above the signed range
  // and gives nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  // Negative integers arrive here; floats, strings, booleans and null give nothing.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// An absent detail, and text that fails to parse, both become JSON null. Parsing with exceptions
// off returns a discarded value instead of throwing.
DetailJson parse_detail(const std::optional<std::string>& stored) {
  if (!stored) return nullptr;
  DetailJson parsed = DetailJson::parse(*stored, nullptr, false);
  if (parsed.is_discarded()) return nullptr;
  return parsed;
}

// The row's detail, read as JSON only when a member is asked for. Anything that is not an object
// has no members.
class Detail {
 public:
  // Holds a reference to the row's detail, so the row must outlive the Detail; activity_line makes
  // both within one call.
  explicit Detail(const std::optional<std::string>& stored) : stored_(stored) {}

  std::string_view stored() const { return stored_ ? std::string_view(*stored_) : std::string_view(); }
  const DetailJson* member(std::string_view name) {
    // Parses on the first member asked for and reuses the result afterwards; a failed parse is
    // kept as null, so it is not retried.
    if (!parsed_) parsed_ = parse_detail(stored_);
    if (!parsed_->is_object()) return nullptr;
    const auto found = parsed_->find(std::string(name));
    return found == parsed_->end() ? nullptr : &*found;
  }
  // A missing or non-string member reads as empty text, so the sentence still forms.
  std::string text(std::string_view name) {
    const DetailJson* value = member(name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
  }
  // A missing member, a float such as 1500.5, or an integer out of range all read as 0.
  std::int64_t integer(std::string_view name) {
    const DetailJson* value = member(name);
    return value ? integer_of(*value).value_or(0) : 0;
  }
  // Anything that is not an array counts as 0.
  std::int64_t count(std::string_view name) {
    const DetailJson* value = member(name);
    return value && value->is_array() ? static_cast<std::int64_t>(value->size()) : 0;
  }
  // Only a JSON true counts; the string "true" or the number 1 do not.
  bool is_true(std::string_view name) {
    const DetailJson* value = member(name);
    return value && value->is_boolean() && value->get<bool>();
  }

 private:
  const std::optional<std::string>& stored_;
  // Stays empty until the first member call.
  std::optional<DetailJson> parsed_;
};

// The first `count` characters of UTF-8 text, or the empty text when it is shorter.
std::string first_chars(std::string_view text, std::size_t count) {
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For example,
  // "2026-12-09T10:00" with count 10 reaches the start of the eleventh character at i = 10 and
  // returns "2026-12-09".
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  // Text of exactly `count` characters is returned whole; shorter text, including empty text,
  // gives "".
  return seen == count ? std::string(text) : std::string();
}

// Puts the rupee sign U+20B9 before rupees()'s text.
std::string money(std::int64_t amount) {
  return "\u20b9" + rupees(amount);
}

// Tries, in order, the name found by the join or by the id look-up, then a string member "name". A
// bare integer detail is not an object, so it has no "name".
std::string student_of(const ActivityRow& row, Detail& detail) {
  if (row.student_name) return *row.student_name;
  if (const DetailJson* name = detail.member("name"); name && name->is_string())
    return name->get<std::string>();
  return "a student";
}

std::string slot_value(const Slot& slot, const ActivityRow& row, Detail& detail) {
  switch (slot.fill) {
    case Fill::DetailText:
      return std::string(detail.stored());
    case Fill::Text:
      return detail.text(slot.member);
    case Fill::Money:
      return money(detail.integer(slot.member));
    case Fill::Integer:
      return std::to_string(detail.integer(slot.member));
    case Fill::Count:
      return std::to_string(detail.count(slot.member));
    case Fill::Student:
      return student_of(row, detail);
    case Fill::Substitute:
      // With {"substitute":true,"teacher":"T"} this gives " by T (substitute)". Otherwise it is
      // empty, so "taken{sub}:" reads "taken:".
      return detail.is_true("substitute") ? " by " + detail.text(slot.member) + " (substitute)"
                                          : std::string();
    case Fill::ShownDate:
      return show_date(detail.text(slot.member));
    case Fill::RestoredDate:
      // Keeps the date part of a timestamp. A createdAt shorter than ten characters passes empty
      // text to show_date.
      return show_date(first_chars(detail.text(slot.member), 10));
  }
  return {};
}

// Skipping empty names stops a "{}" in a pattern from matching an unused slot.
const Slot* find_slot(const LineRule& rule, std::string_view name) {
  for (const Slot& slot : rule.slots)
    if (!slot.name.empty() && slot.name == name) return &slot;
  return nullptr;
}

// The pattern with each {slot} filled once; what a filled value holds is never read as a slot.
std::string sentence(const LineRule& rule, const ActivityRow& row, Detail& detail) {
  // Trace of "{detail} checked in": open is 0 and close is 7. The step appends nothing before the
  // brace, then the stored detail, then drops eight characters. " checked in" has no '{', so it is
  // appended as it is.
  std::string out;
  std::string_view rest = rule.pattern;
  while (!rest.empty()) {
    const std::size_t open = rest.find('{');
    // A '{' with no '}' after it leaves the rest copied as written, braces included.
    const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open);
    if (close == std::string_view::npos) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, open));
    // The value goes to out, never back into rest, so braces inside a value are not parsed as
    // slots.
    if (const Slot* slot = find_slot(rule, rest.substr(open + 1, close - open - 1)))
      out += slot_value(*slot, row, detail);
    rest.remove_prefix(close + 1);
  }
  return out;
}

std::string_view tone_text(Tone tone, Detail& detail) {
  switch (tone) {
    case Tone::Plain:
      return "";
    case Tone::Ok:
      return "ok";
    case Tone::Warn:
      return "warn";
    case Tone::Bad:
      return "bad";
    case Tone::OkUnlessAbsent:
      // For example, "absent": [3, 7] gives "warn"; an empty or missing array gives "ok".
      return detail.count("absent") != 0 ? "warn" : "ok";
  }
  return "";
}

// When no name was joined, a teacher row shows "Teacher"; any other kind shows "Quorva".
std::string who_of(const ActivityRow& row) {
  if (row.actor_name) return *row.actor_name;
  return row.actor_kind == "teacher" ? "Teacher" : "Quorva";
}

const LineRule* rule_of(std::string_view action) {
  for (const LineRule& rule : kLines)
    if (rule.action == action) return &rule;
  return nullptr;
}

}  // namespace

// A row already joined to a student by its entity is not looked up again.
bool names_student_by_detail(const ActivityRow& row) {
  return !row.student_name && (row.action == "student.deactivate" || row.action == "student.reactivate");
}

// A detail of 42 gives 42; a quoted "42", an absent detail or text that does not parse give
// nothing.
std::optional<std::int64_t> detail_as_integer(const std::optional<std::string>& detail) {
  return integer_of(parse_detail(detail));
}

std::optional<ActivityItem> activity_line(const ActivityRow& row, bool owner) {
  const LineRule* rule = rule_of(row.action);
  // An unknown action, or an owner-only rule for a non-owner, gives no line; recent_activity skips
  // such rows.
  if (rule == nullptr || (rule->owner_only && !owner)) return std::nullopt;
  Detail detail(row.detail);
  // Names and plain-text details may come from a restored file: the answer must stay valid UTF-8.
  return ActivityItem{valid_utf8(row.at), valid_utf8(who_of(row)), valid_utf8(sentence(*rule, row, detail)),
                      std::string(tone_text(rule->tone, detail))};
}

}  // namespace quorva
