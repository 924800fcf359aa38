/*
 * Decodes the JSON argument of batch_save into a BatchInput. kBatchInputFields maps each key to
 * its member and reader, and args::decode_fields applies them to an object or to an array read in
 * the table's order. decode_batch_input adds two checks of its own. An array needs at least one
 * value per field. An object needs every key except those optional_key names.
 */
#include "calendar/batch_records.hpp"

#include <fmt/format.h>

#include <span>

#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::integer_list;
using args::integer_or_null;
using args::into;
using args::Json;
using args::Reason;
using args::text_or_null;

using BI = BatchInput;
// The order matters: it is the position of each value when the argument is an array.
const Field<BI> kBatchInputFields[] = {
    {"id", into<&BI::id, integer_or_null, BI>},
    {"code", into<&BI::code, args::text, BI>},
    {"class", into<&BI::class_name, args::text, BI>},
    {"subject", into<&BI::subject, args::text, BI>},
    {"label", into<&BI::label, text_or_null, BI>},
    {"teacherId", into<&BI::teacher_id, args::integer, BI>},
    {"days", into<&BI::days, integer_list, BI>},
    {"startTime", into<&BI::start_time, args::text, BI>},
    {"endTime", into<&BI::end_time, args::text, BI>},
    {"room", into<&BI::room, text_or_null, BI>},
    {"capacity", into<&BI::capacity, integer_or_null, BI>},
    {"startDate", into<&BI::start_date, args::text, BI>},
    {"endDate", into<&BI::end_date, args::text, BI>},
    {"yearlyFee", into<&BI::yearly_fee, args::integer, BI>},
    {"planId", into<&BI::plan_id, args::integer, BI>},
};

// Only these may be null or left out.
bool optional_key(std::string_view key) {
  return key == "id" || key == "label" || key == "room" || key == "capacity";
}

}  // namespace

std::expected<BatchInput, Reason> decode_batch_input(const Json& value) {
  const std::span<const Field<BI>> fields = kBatchInputFields;
  // Example: a 14-element array is refused with "invalid length 14, expected struct BatchInput
  // with 15 elements".
  if (value.is_array() && value.size() < fields.size())
    return std::unexpected(fmt::format("invalid length {}, expected struct BatchInput with {} elements",
                                       value.size(), fields.size()));
  auto input = TRY(args::decode_fields<BatchInput>(value, "BatchInput", fields));
  // The presence check runs after decoding, so a wrong value type is reported before a missing
  // key.
  if (value.is_object()) {
    for (const Field<BI>& field : fields)
      if (!optional_key(field.key) && !value.contains(field.key))
        return std::unexpected(fmt::format("missing field `{}`", field.key));
  }
  return input;
}

}  // namespace quorva
