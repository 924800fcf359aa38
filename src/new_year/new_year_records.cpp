/*
 * Reads the confirmed NewYearInput from JSON and writes the ClassMove and NewYearPlan records. The
 * field tables pair each key with its member and reader. Moves are read one by one through
 * decode_move, which gives its own messages for two malformed shapes before passing the value on
 * to decode_fields.
 */
#include "new_year/new_year_records.hpp"

#include <fmt/format.h>

#include "calendar/year_records.hpp"
#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;
using args::Json;
using args::Reason;

// Declared ahead so that kInputFields, defined before it, can name it as the reader for "moves".
std::expected<std::vector<ClassMove>, Reason> move_list(const Json& value);

const Field<ClassMove> kMoveFields[] = {
    {"from", into<&ClassMove::from, args::text, ClassMove>},
    {"to", into<&ClassMove::to, args::text_or_null, ClassMove>},
    {"students", into<&ClassMove::students, args::integer, ClassMove>},
};

const Field<NewYearInput> kInputFields[] = {
    {"startsOn", into<&NewYearInput::starts_on, args::text, NewYearInput>},
    {"endsOn", into<&NewYearInput::ends_on, args::text, NewYearInput>},
    {"moves", into<&NewYearInput::moves, move_list, NewYearInput>},
};

std::expected<ClassMove, Reason> decode_move(const Json& value) {
  // An empty array gets a message naming how many elements a move has, taken from the table's size
  // (3).
  if (value.is_array() && value.empty())
    return std::unexpected(
        fmt::format("invalid length 0, expected struct ClassMove with {} elements", std::size(kMoveFields)));
  // An object without "from" is refused here, even though decode_fields lets other members be left
  // out.
  if (value.is_object() && !value.contains("from"))
    return std::unexpected(std::string("missing field `from`"));
  return args::decode_fields<ClassMove>(value, "ClassMove", kMoveFields);
}

std::expected<std::vector<ClassMove>, Reason> move_list(const Json& value) {
  return args::list_of(value, decode_move);
}

}  // namespace

void write_json(JsonWriter& out, const ClassMove& move) {
  out.begin_object()
      .field("from", move.from)
      .field("to", move.to)
      .field("students", move.students)
      .end_object();
}

void write_json(JsonWriter& out, const NewYearPlan& plan) {
  out.begin_object().key("current");
  write_json(out, plan.current);
  out.field("startsOn", plan.starts_on).field("endsOn", plan.ends_on);
  // write_list returns the writer, so the counts follow the moves list inside the same object.
  write_list(out.key("moves"), plan.moves)
      .field("batches", plan.batches)
      .field("plans", plan.plans)
      .field("carryStudents", plan.carry_students)
      .field("carryAmount", plan.carry_amount)
      .end_object();
}

std::expected<NewYearInput, Reason> decode_new_year_input(const Json& value) {
  return args::decode_fields<NewYearInput>(value, "NewYearInput", kInputFields);
}

}  // namespace quorva
