/*
 * Translates teachers and staff between JSON and the record types. Two field tables pair each JSON
 * key with the member it fills and the reader that parses it, such as integer_or_null for id or
 * flag_or_null for active. args::decode_fields walks a table to build a TeacherInput or
 * StaffInput. The write_json overloads emit the same camelCase keys in the other direction, with
 * subjects and batches written as arrays of text.
 */
#include "people/people_records.hpp"

#include <fmt/format.h>

#include <span>

#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;
using args::Json;
using args::Reason;

// Writes a JSON array of strings, used as the value after a key() call.
void write_texts(JsonWriter& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts)
    out.value(text);
  out.end_array();
}

using TI = TeacherInput;
// Table order is the order of values when the input comes as an array, so reordering entries
// changes what an array argument means. Keys match the names used in FieldErrors, such as joinedOn
// and payRate.
const Field<TI> kTeacherFields[] = {
    {"id", into<&TI::id, args::integer_or_null, TI>},
    {"name", into<&TI::name, args::text, TI>},
    {"phone", into<&TI::phone, args::text, TI>},
    {"email", into<&TI::email, args::text_or_null, TI>},
    {"address", into<&TI::address, args::text_or_null, TI>},
    {"emergencyContact", into<&TI::emergency_contact, args::text_or_null, TI>},
    {"photo", into<&TI::photo, args::text_or_null, TI>},
    {"joinedOn", into<&TI::joined_on, args::text_or_null, TI>},
    {"subjects", into<&TI::subjects, args::text_list, TI>},
    {"payType", into<&TI::pay_type, args::text, TI>},
    {"payRate", into<&TI::pay_rate, args::integer, TI>},
    {"pin", into<&TI::pin, args::text_or_null, TI>},
    {"active", into<&TI::active, args::flag_or_null, TI>},
};

using StaffIn = StaffInput;
// Same rules for staff; monthlySalary is read as an integer and active as a flag or null, so an
// omitted flag is defaulted during validation.
const Field<StaffIn> kStaffFields[] = {
    {"id", into<&StaffIn::id, args::integer_or_null, StaffIn>},
    {"name", into<&StaffIn::name, args::text, StaffIn>},
    {"jobTitle", into<&StaffIn::job_title, args::text_or_null, StaffIn>},
    {"accessRole", into<&StaffIn::access_role, args::text, StaffIn>},
    {"phone", into<&StaffIn::phone, args::text, StaffIn>},
    {"email", into<&StaffIn::email, args::text_or_null, StaffIn>},
    {"address", into<&StaffIn::address, args::text_or_null, StaffIn>},
    {"emergencyContact", into<&StaffIn::emergency_contact, args::text_or_null, StaffIn>},
    {"photo", into<&StaffIn::photo, args::text_or_null, StaffIn>},
    {"joinedOn", into<&StaffIn::joined_on, args::text_or_null, StaffIn>},
    {"monthlySalary", into<&StaffIn::monthly_salary, args::integer, StaffIn>},
    {"pin", into<&StaffIn::pin, args::text_or_null, StaffIn>},
    {"active", into<&StaffIn::active, args::flag_or_null, StaffIn>},
};

}  // namespace

// key() opens each list and write_texts supplies its array value, after which the field chain
// resumes on out.
void write_json(JsonWriter& out, const Teacher& teacher) {
  out.begin_object()
      .field("id", teacher.id)
      .field("name", teacher.name)
      .field("phone", teacher.phone)
      .field("email", teacher.email)
      .field("address", teacher.address)
      .field("emergencyContact", teacher.emergency_contact)
      .field("photo", teacher.photo)
      .field("joinedOn", teacher.joined_on)
      .key("subjects");
  write_texts(out, teacher.subjects);
  out.field("payType", teacher.pay_type)
      .field("payRate", teacher.pay_rate)
      .field("hasPin", teacher.has_pin)
      .field("pinLocked", teacher.pin_locked)
      .field("active", teacher.active)
      .key("batches");
  write_texts(out, teacher.batches);
  out.end_object();
}

// Staff records carry no list fields, so one chain writes the whole object.
void write_json(JsonWriter& out, const Staff& staff) {
  out.begin_object()
      .field("id", staff.id)
      .field("name", staff.name)
      .field("jobTitle", staff.job_title)
      .field("accessRole", staff.access_role)
      .field("phone", staff.phone)
      .field("email", staff.email)
      .field("address", staff.address)
      .field("emergencyContact", staff.emergency_contact)
      .field("photo", staff.photo)
      .field("joinedOn", staff.joined_on)
      .field("monthlySalary", staff.monthly_salary)
      .field("hasPin", staff.has_pin)
      .field("pinLocked", staff.pin_locked)
      .field("active", staff.active)
      .end_object();
}

// Errors name TeacherInput as the record type.
std::expected<TeacherInput, Reason> decode_teacher_input(const Json& value) {
  return args::decode_fields<TeacherInput>(value, "TeacherInput", kTeacherFields);
}

std::expected<StaffInput, Reason> decode_staff_input(const Json& value) {
  return args::decode_fields<StaffInput>(value, "StaffInput", kStaffFields);
}

}  // namespace quorva
