#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "base/json_out.hpp"
#include "import/kinds.hpp"
#include "people/students.hpp"
#include "people/teachers.hpp"

// What passes between the file checker and the import commands: the preview the owner sees and the
// ready rows the import transaction writes.
namespace quorva::import {

// A column of the preview.
struct PreviewColumn {
  std::string key;
  std::string title;
};

// The problems of a row, by column key or "row", in byte order of the keys.
using RowProblems = std::map<std::string, std::string>;

// One data row of the file: its line, one trimmed text per column, its problems and a remark.
struct PreviewRow {
  std::int64_t line = 0;
  std::vector<std::string> cells;
  RowProblems errors;
  std::optional<std::string> note;
};

// The answer of import_preview.
struct ImportPreview {
  Kind kind = Kind::Students;
  std::vector<PreviewColumn> columns;
  std::vector<PreviewRow> rows;
  std::int64_t bad = 0;
};

// Ready rows, one form per kind of write.
struct StudentItem {
  StudentInput input;
  ValidStudent valid;
};
struct TeacherItem {
  TeacherInput input;
  ValidTeacher valid;
};
struct OpeningBalance {
  std::int64_t student_id = 0;
  std::int64_t amount = 0;  // 0 or more
};
struct OpeningAdvance {
  std::int64_t teacher_id = 0;
  std::int64_t amount = 0;  // more than 0
};
using ImportItem = std::variant<StudentItem, TeacherItem, OpeningBalance, OpeningAdvance>;

// What the file checker gives: the preview and the ready rows of the rows without problems.
struct FileCheck {
  ImportPreview preview;
  std::vector<ImportItem> items;
};

// A validator's error as row problems: Failed under "row", Invalid one per field, the later message
// for a field replacing an earlier one.
RowProblems row_errors(const AppError& error);
// Adds the entries under keys the row has no message for yet: the import's own message stands.
void merge_problems(RowProblems& row, const RowProblems& more);

void write_json(JsonWriter& out, const ImportPreview& preview);

}  // namespace quorva::import
