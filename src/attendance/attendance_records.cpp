/*
 * Turns the attendance types into JSON objects with camelCase keys, and reads the save and
 * owner-approval arguments back from JSON. Nested values reuse the write_json overloads: a day
 * writes its classes through write_list, each class writes its batch, times, count and session,
 * and a sheet adds its students and teacher choices. The decoders pair each JSON key with a member
 * in a Field table and hand the table to args::decode_all_fields.
 */
#include "attendance/attendance_records.hpp"

#include <span>

#include "calendar/year_records.hpp"
#include "commands/record_fields.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;

using Save = SaveInput;
// Each row names a JSON key, the SaveInput member it fills and the reader that checks it; absent
// takes a list of integers.
const Field<Save> kSaveInputFields[] = {
    {"batchId", into<&Save::batch_id, args::integer, Save>},
    {"date", into<&Save::date, args::text, Save>},
    {"teacherId", into<&Save::teacher_id, args::integer, Save>},
    {"absent", into<&Save::absent, args::integer_list, Save>},
};

using OA = OwnerApproval;
// The PIN is read as plain text, with no trimming here.
const Field<OA> kOwnerApprovalFields[] = {
    {"ownerId", into<&OA::owner_id, args::integer, OA>},
    {"pin", into<&OA::pin, args::text, OA>},
};

// Keeps the session key in every day class and sheet, writing null for a class not yet saved
// instead of leaving the key out.
void write_session(JsonWriter& out, const std::optional<SessionInfo>& session) {
  out.key("session");
  if (session)
    write_json(out, *session);
  else
    out.null();
}

}  // namespace

void write_json(JsonWriter& out, const SessionInfo& session) {
  out.begin_object()
      .field("id", session.id)
      .field("teacherId", session.teacher_id)
      .field("teacherName", session.teacher_name)
      .field("isSubstitute", session.is_substitute)
      .field("present", session.present)
      .field("absent", session.absent)
      .field("savedAt", session.saved_at)
      .field("fromPhone", session.from_phone)
      .end_object();
}

// The batch object comes first, written by its own overload, then the times, the count and the
// session.
void write_json(JsonWriter& out, const DayClass& day_class) {
  out.begin_object().key("batch");
  write_json(out, day_class.batch);
  out.field("startTime", day_class.start_time)
      .field("endTime", day_class.end_time)
      .field("students", day_class.students);
  write_session(out, day_class.session);
  out.end_object();
}

void write_json(JsonWriter& out, const AttendanceDay& day) {
  out.begin_object().field("date", day.date).field("today", day.today).field("holiday", day.holiday);
  write_list(out.key("classes"), day.classes);
  out.end_object();
}

void write_json(JsonWriter& out, const SheetStudent& student) {
  out.begin_object()
      .field("id", student.id)
      .field("name", student.name)
      .field("class", student.class_name)
      .field("parentName", student.parent_name)
      .field("parentPhone", student.parent_phone)
      .field("present", student.present)
      .field("left", student.left)
      .field("msgLang", student.msg_lang)
      .end_object();
}

void write_json(JsonWriter& out, const TeacherOption& teacher) {
  out.begin_object().field("id", teacher.id).field("name", teacher.name).end_object();
}

// The problem key is always present; a sheet that can be saved carries an empty optional there.
void write_json(JsonWriter& out, const Sheet& sheet) {
  out.begin_object().key("batch");
  write_json(out, sheet.batch);
  out.field("date", sheet.date)
      .field("startTime", sheet.start_time)
      .field("endTime", sheet.end_time)
      .field("problem", sheet.problem);
  write_session(out, sheet.session);
  write_list(out.key("students"), sheet.students);
  write_list(out.key("teachers"), sheet.teachers);
  out.end_object();
}

void write_json(JsonWriter& out, const MonthClass& held) {
  out.begin_object()
      .field("date", held.date)
      .field("teacherName", held.teacher_name)
      .field("isSubstitute", held.is_substitute)
      .end_object();
}

void write_json(JsonWriter& out, const MonthStudent& student) {
  out.begin_object().field("id", student.id).field("name", student.name);
  // Each mark is an optional bool written through value, so a missing mark stays distinct from
  // present and absent.
  out.key("marks").begin_array();
  for (const std::optional<bool>& mark : student.marks)
    out.value(mark);
  out.end_array();
  out.field("present", student.present)
      .field("held", student.held)
      .field("percent", student.percent)
      .end_object();
}

void write_json(JsonWriter& out, const MonthRegister& view) {
  out.begin_object().key("batch");
  write_json(out, view.batch);
  out.field("month", view.month);
  write_list(out.key("classes"), view.classes);
  write_list(out.key("students"), view.students);
  out.end_object();
}

void write_json(JsonWriter& out, const StudentMonth& month) {
  out.begin_object()
      .field("month", month.month)
      .field("present", month.present)
      .field("held", month.held)
      .field("percent", month.percent)
      .end_object();
}

// The type name goes to decode_all_fields for its messages. A field that fails its reader gives an
// args::Reason instead of a SaveInput.
std::expected<SaveInput, args::Reason> decode_save_input(const args::Json& value) {
  return args::decode_all_fields<SaveInput>(value, "SaveInput",
                                            std::span<const Field<Save>>(kSaveInputFields));
}

// Reads ownerId and pin through kOwnerApprovalFields in the same way as decode_save_input.
std::expected<OwnerApproval, args::Reason> decode_owner_approval(const args::Json& value) {
  return args::decode_all_fields<OwnerApproval>(value, "OwnerApproval",
                                                std::span<const Field<OA>>(kOwnerApprovalFields));
}

}  // namespace quorva
