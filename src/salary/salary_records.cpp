/*
 * Writes the salary records as JSON objects with camelCase keys, one writer per type, and reads
 * the advance form from a command's JSON argument. A SalaryPage nests its lines and advances as
 * lists, each element going through the matching writer here, and a line nests its paid marker.
 * decode_advance_input matches the argument's fields against a table that stores each one into an
 * AdvanceInput member.
 */
#include "salary/salary_records.hpp"

#include "app/app_records.hpp"
#include "commands/record_fields.hpp"

namespace quorva {

void write_json(JsonWriter& out, const PaidInfo& paid) {
  out.begin_object().field("id", paid.id).field("paidAt", paid.paid_at).end_object();
}

void write_json(JsonWriter& out, const SalaryLine& line) {
  out.begin_object()
      .field("kind", kind_text(line.kind))
      .field("id", line.id)
      .field("name", line.name)
      .field("title", line.title)
      .field("payType", line.pay_type)
      .field("rate", line.rate)
      .field("classes", line.classes)
      .field("minutes", line.minutes)
      .field("leaveDays", line.leave_days)
      .field("basis", line.basis)
      .field("gross", line.gross)
      .field("leaveDeduction", line.leave_deduction)
      .field("advances", line.advances)
      .field("net", line.net)
      .field("advanceLeft", line.advance_left)
      .key("paid");
  // The paid key is always written: the marker object for a paid line, and null otherwise.
  if (line.paid)
    write_json(out, *line.paid);
  else
    out.null();
  out.end_object();
}

void write_json(JsonWriter& out, const Advance& advance) {
  out.begin_object()
      .field("id", advance.id)
      .field("kind", kind_text(advance.kind))
      .field("personId", advance.person_id)
      .field("name", advance.name)
      .field("amount", advance.amount)
      .field("givenOn", advance.given_on)
      .field("note", advance.note)
      .end_object();
}

void write_json(JsonWriter& out, const SalaryPage& page) {
  out.begin_object().field("month", page.month).field("thisMonth", page.this_month);
  write_list(out.key("lines"), page.lines);
  // write_list hands back the writer, so the page's object is closed in the same chain.
  write_list(out.key("advances"), page.advances).end_object();
}

namespace {
using AI = AdvanceInput;
using args::Field;
using args::into;

// kind and note may be null; id and amount must be integers and date must be text.
const Field<AI> kAdvanceFields[] = {
    {"kind", into<&AI::kind, args::kind_or_null, AI>}, {"id", into<&AI::id, args::integer, AI>},
    {"amount", into<&AI::amount, args::integer, AI>},  {"date", into<&AI::date, args::text, AI>},
    {"note", into<&AI::note, args::text_or_null, AI>},
};
}  // namespace

std::expected<AdvanceInput, args::Reason> decode_advance_input(const args::Json& value) {
  return args::decode_fields<AI>(value, "AdvanceInput", kAdvanceFields);
}

}  // namespace quorva
