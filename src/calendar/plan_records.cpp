/*
 * Writes plans and their parts as JSON and reads the plan argument. Decoding first applies
 * require, which insists on the members that the field tables would otherwise default. It then
 * hands the value to args::decode_fields with the record's table. Parts are decoded one by one
 * through part_list, so each gets the same checks.
 */
#include "calendar/plan_records.hpp"

#include <fmt/format.h>

#include <initializer_list>

#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;
using args::Json;
using args::Reason;

// Declared ahead because kPlanFields names it before its definition.
std::expected<std::vector<Part>, Reason> part_list(const Json& value);

const Field<Part> kPartFields[] = {
    {"due", into<&Part::due, args::text, Part>},
    {"percent", into<&Part::percent, args::integer, Part>},
};

// The table order is the array order: id, name, parts, batches. In object form, id and batches may
// be left out and take the table's defaults.
const Field<Plan> kPlanFields[] = {
    {"id", into<&Plan::id, args::integer_or_null, Plan>},
    {"name", into<&Plan::name, args::text, Plan>},
    {"parts", into<&Plan::parts, part_list, Plan>},
    {"batches", into<&Plan::batches, args::integer, Plan>},
};

// The field table gives defaults for absent keys; these records have members that must be sent.
// As an array, the values up to the last required one must all be there.
std::expected<void, Reason> require(const Json& value, std::string_view record_name,
                                    std::initializer_list<std::string_view> keys, std::size_t array_length,
                                    std::size_t field_count) {
  // array_length counts the leading values that must be present: 3 for Plan (id, name, parts), so
  // a 2-value array gives "invalid length 2, expected struct Plan with 4 elements".
  if (value.is_array()) {
    if (value.size() < array_length)
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                         value.size(), record_name, field_count));
    return {};
  }
  if (!value.is_object()) return {};  // decode_fields names the expected record
  for (std::string_view key : keys)
    if (!value.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  return {};
}

std::expected<Part, Reason> decode_part(const Json& value) {
  TRY(require(value, "Part", {"due", "percent"}, 2, std::size(kPartFields)));
  return args::decode_fields<Part>(value, "Part", kPartFields);
}

std::expected<std::vector<Part>, Reason> part_list(const Json& value) {
  return args::list_of(value, decode_part);
}

}  // namespace

void write_json(JsonWriter& out, const Part& part) {
  out.begin_object().field("due", part.due).field("percent", part.percent).end_object();
}

void write_json(JsonWriter& out, const Plan& plan) {
  out.begin_object().field("id", plan.id).field("name", plan.name);
  write_list(out.key("parts"), plan.parts).field("batches", plan.batches).end_object();
}

std::expected<Plan, Reason> decode_plan(const Json& value) {
  TRY(require(value, "Plan", {"name", "parts"}, 3, std::size(kPlanFields)));
  return args::decode_fields<Plan>(value, "Plan", kPlanFields);
}

}  // namespace quorva
