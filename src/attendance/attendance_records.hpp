#pragma once
#include <expected>

#include "app/auth.hpp"
#include "attendance/attendance.hpp"
#include "attendance/month_views.hpp"
#include "attendance/saving.hpp"
#include "base/json_out.hpp"
#include "commands/args.hpp"

// How the attendance records are written, and how the arguments of attendance_save are read.
namespace quorva {

void write_json(JsonWriter& out, const SessionInfo& session);
void write_json(JsonWriter& out, const DayClass& day_class);
void write_json(JsonWriter& out, const AttendanceDay& day);
void write_json(JsonWriter& out, const SheetStudent& student);
void write_json(JsonWriter& out, const TeacherOption& teacher);
void write_json(JsonWriter& out, const Sheet& sheet);
void write_json(JsonWriter& out, const MonthClass& held);
void write_json(JsonWriter& out, const MonthStudent& student);
void write_json(JsonWriter& out, const MonthRegister& view);
void write_json(JsonWriter& out, const StudentMonth& month);

// {batchId, date, teacherId, absent}, every member required, none given twice (or an array of the four).
std::expected<SaveInput, args::Reason> decode_save_input(const args::Json& value);
// {ownerId, pin}, both required, none given twice (or an array of the two).
std::expected<OwnerApproval, args::Reason> decode_owner_approval(const args::Json& value);

}  // namespace quorva
