#pragma once
#include <expected>

#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "people/students.hpp"

// How the student records are written as JSON and how their arguments are read.
namespace quorva {

void write_json(JsonWriter& out, const StudentBatch& batch);
void write_json(JsonWriter& out, const Student& student);
void write_json(JsonWriter& out, const StudentListRow& row);

// An object (unknown keys ignored, a key twice refused) or an array of the values in declared order.
std::expected<StudentInput, args::Reason> decode_student_input(const args::Json& value);
std::expected<StudentQuery, args::Reason> decode_student_query(const args::Json& value);

}  // namespace quorva
