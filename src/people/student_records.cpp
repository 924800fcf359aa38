#include "people/student_records.hpp"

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

using SI = StudentInput;
const Field<SI> kStudentInputFields[] = {
    {"id", into<&SI::id, integer_or_null, SI>},
    {"name", into<&SI::name, args::text, SI>},
    {"class", into<&SI::class_name, args::text, SI>},
    {"address", into<&SI::address, text_or_null, SI>},
    {"bloodGroup", into<&SI::blood_group, text_or_null, SI>},
    {"mobile", into<&SI::mobile, text_or_null, SI>},
    {"parentName", into<&SI::parent_name, args::text, SI>},
    {"parentPhone", into<&SI::parent_phone, args::text, SI>},
    {"admissionDate", into<&SI::admission_date, args::text, SI>},
    {"discount", into<&SI::discount, args::integer, SI>},
    {"msgLang", into<&SI::msg_lang, text_or_null, SI>},
    {"batchIds", into<&SI::batch_ids, integer_list, SI>},
};

using SQ = StudentQuery;
const Field<SQ> kStudentQueryFields[] = {
    {"text", into<&SQ::text, text_or_null, SQ>},
    {"class", into<&SQ::class_name, text_or_null, SQ>},
    {"batchId", into<&SQ::batch_id, integer_or_null, SQ>},
    {"includeInactive", into<&SQ::include_inactive, args::flag, SQ>},
};

}  // namespace

void write_json(JsonWriter& out, const StudentBatch& batch) {
  out.begin_object()
      .field("id", batch.id)
      .field("code", batch.code)
      .field("name", batch.name)
      .field("fee", batch.fee)
      .field("joinedOn", batch.joined_on)
      .field("leftOn", batch.left_on)
      .end_object();
}

void write_json(JsonWriter& out, const Student& student) {
  out.begin_object()
      .field("id", student.id)
      .field("name", student.name)
      .field("class", student.class_name)
      .field("address", student.address)
      .field("bloodGroup", student.blood_group)
      .field("mobile", student.mobile)
      .field("parentName", student.parent_name)
      .field("parentPhone", student.parent_phone)
      .field("admissionDate", student.admission_date)
      .field("discount", student.discount)
      .field("msgLang", student.msg_lang)
      .field("active", student.active)
      .field("leftOn", student.left_on);
  write_list(out.key("batches"), student.batches).field("yearlyFee", student.yearly_fee).end_object();
}

void write_json(JsonWriter& out, const StudentListRow& row) {
  out.begin_object()
      .field("id", row.id)
      .field("name", row.name)
      .field("class", row.class_name)
      .field("parentName", row.parent_name)
      .field("parentPhone", row.parent_phone)
      .key("batchCodes")
      .begin_array();
  for (const std::string& code : row.batch_codes)
    out.value(code);
  out.end_array().field("active", row.active).end_object();
}

std::expected<StudentInput, Reason> decode_student_input(const Json& value) {
  return args::decode_fields<StudentInput>(value, "StudentInput", kStudentInputFields);
}

std::expected<StudentQuery, Reason> decode_student_query(const Json& value) {
  return args::decode_fields<StudentQuery>(value, "StudentQuery", kStudentQueryFields);
}

}  // namespace quorva
