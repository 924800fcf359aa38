/*
 * Maps the student records to JSON and decodes the StudentInput and StudentQuery arguments. The
 * write_json overloads emit fixed camelCase keys, and Student nests its batches through the
 * StudentBatch overload. The two decoders each hand a field table to args::decode_fields.
 */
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

using StudentIn = StudentInput;
// Each row ties a JSON key to a member and to the reader for its type. The row order is the order
// of values in the array form, so reordering rows changes what an array means. "class" fills
// class_name.
const Field<StudentIn> kStudentInputFields[] = {
    {"id", into<&StudentIn::id, integer_or_null, StudentIn>},
    {"name", into<&StudentIn::name, args::text, StudentIn>},
    {"class", into<&StudentIn::class_name, args::text, StudentIn>},
    {"address", into<&StudentIn::address, text_or_null, StudentIn>},
    {"bloodGroup", into<&StudentIn::blood_group, text_or_null, StudentIn>},
    {"mobile", into<&StudentIn::mobile, text_or_null, StudentIn>},
    {"parentName", into<&StudentIn::parent_name, args::text, StudentIn>},
    {"parentPhone", into<&StudentIn::parent_phone, args::text, StudentIn>},
    {"admissionDate", into<&StudentIn::admission_date, args::text, StudentIn>},
    {"discount", into<&StudentIn::discount, args::integer, StudentIn>},
    {"msgLang", into<&StudentIn::msg_lang, text_or_null, StudentIn>},
    {"batchIds", into<&StudentIn::batch_ids, integer_list, StudentIn>},
};

using SQ = StudentQuery;
// A null text or batchId means no filter of that kind in list_students.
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
  // batches are written through the StudentBatch overload via write_list, and yearlyFee follows
  // them before the object closes.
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
  // batchCodes is an array of plain strings, sorted by code as attach_batch_codes fills them.
  for (const std::string& code : row.batch_codes)
    out.value(code);
  out.end_array().field("active", row.active).end_object();
}

// Errors come back as an args::Reason naming "StudentInput", with the per-key rules taken from
// kStudentInputFields.
std::expected<StudentInput, Reason> decode_student_input(const Json& value) {
  return args::decode_fields<StudentInput>(value, "StudentInput", kStudentInputFields);
}

std::expected<StudentQuery, Reason> decode_student_query(const Json& value) {
  return args::decode_fields<StudentQuery>(value, "StudentQuery", kStudentQueryFields);
}

}  // namespace quorva
