#pragma once
#include <expected>

#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "people/staff.hpp"
#include "people/teachers.hpp"

// How teachers and staff are written as results, and how their save arguments are read.
namespace quorva {

void write_json(JsonWriter& out, const Teacher& teacher);
void write_json(JsonWriter& out, const Staff& staff);

// An object of the record's keys, or an array of its values in declared order.
std::expected<TeacherInput, args::Reason> decode_teacher_input(const args::Json& value);
std::expected<StaffInput, args::Reason> decode_staff_input(const args::Json& value);

}  // namespace quorva
