/*
 * Turns validator errors into row problems, merges them with the import's own problems, and writes
 * an ImportPreview as the JSON answer of import_preview.
 */
#include "import/import_records.hpp"

namespace quorva::import {

RowProblems row_errors(const AppError& error) {
  RowProblems problems;
  // Every error that is not Invalid, not only Failed, lands under the one key "row" with its
  // message.
  if (!error.is_invalid()) {
    problems["row"] = error.message();
    return problems;
  }
  for (const Problem& problem : error.problems())
    problems[problem.field] = problem.message;
  return problems;
}

void merge_problems(RowProblems& row, const RowProblems& more) {
  // try_emplace keeps an existing key: with row {"name": "Duplicate"} and more {"name": "Too
  // long", "class": "Missing"}, the row ends {"class": "Missing", "name": "Duplicate"}.
  for (const auto& [key, message] : more)
    row.try_emplace(key, message);
}

// Writes {kind, columns: [{key, title}], rows: [{line, cells, errors, note}], bad}; each row's
// errors come out in the std::map's key order.
void write_json(JsonWriter& out, const ImportPreview& preview) {
  out.begin_object().field("kind", kind_text(preview.kind)).key("columns").begin_array();
  for (const PreviewColumn& column : preview.columns)
    out.begin_object().field("key", column.key).field("title", column.title).end_object();
  out.end_array().key("rows").begin_array();
  for (const PreviewRow& row : preview.rows) {
    out.begin_object().field("line", row.line).key("cells").begin_array();
    for (const std::string& cell : row.cells)
      out.value(cell);
    out.end_array().key("errors").begin_object();
    for (const auto& [key, message] : row.errors)
      out.field(key, message);
    out.end_object().field("note", row.note).end_object();
  }
  out.end_array().field("bad", preview.bad).end_object();
}

}  // namespace quorva::import
