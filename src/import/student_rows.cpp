// The checks of one row of a students file.
#include <array>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "import/cell_readers.hpp"
#include "import/row_checks.hpp"

namespace quorva::import {
namespace {

// Pairs an accepted word for the message language with the code stored for it.
struct LanguageWord {
  std::string_view word;
  std::string_view code;
};

// Compared with the cell lower-cased; the Malayalam and Hindi words have no capitals.
constexpr std::array<LanguageWord, 9> kLanguageWords = {{{"ml", "ml"},
                                                         {"malayalam", "ml"},
                                                         {"മലയാളം", "ml"},
                                                         {"en", "en"},
                                                         {"english", "en"},
                                                         {"hi", "hi"},
                                                         {"hindi", "hi"},
                                                         {"हिन्दी", "hi"},
                                                         {"हिंदी", "hi"}}};

void read_admission_date(std::string_view cell, StudentInput& input, RowProblems& problems) {
  if (cell.empty()) return;  // validate_student asks for the date
  if (const auto date = parse_import_date(cell)) {
    // A parsed date is stored in date_text's form, not as it was typed.
    input.admission_date = date_text(*date);
  } else {
    problems["admissionDate"] = "Write the date as DD/MM/YYYY, e.g. 05/06/2026.";
  }
}

void read_batches(const FileContext& file, std::string_view cell, StudentInput& input,
                  RowProblems& problems) {
  // Each unknown code overwrites the batchIds problem, so only the last unknown code is reported,
  // while known codes still add their ids.
  for (const std::string& code : list_pieces(cell)) {
    const auto found = file.batches.find(upper_ascii(code));
    if (found == file.batches.end()) {
      problems["batchIds"] = "There's no batch " + code + " this year. Check the Batches screen.";
    } else {
      input.batch_ids.push_back(found->second.id);
    }
  }
}

void read_language(std::string_view cell, StudentInput& input, RowProblems& problems) {
  if (cell.empty()) return;
  const std::string lower = lower_ascii(cell);
  for (const LanguageWord& language : kLanguageWords) {
    // e.g. "English" lowers to "english" and stores "en".
    if (lower == language.word) {
      input.msg_lang = std::string(language.code);
      return;
    }
  }
  problems["msgLang"] = "Write Malayalam, English or Hindi, or leave it blank.";
}

// The same name in other capitals or spacing, with the same number however written, is the same student.
void note_repeat(FileContext& file, const RowCells& row, std::int64_t line, RowProblems& problems) {
  const std::string name = squash_spaces(row["name"]);
  if (name.empty()) return;
  FieldErrors ignored;  // validate_student reports a bad phone
  // The key uses the phone as mobile_number returns it; a phone it can't read skips the repeat
  // check.
  const auto phone = mobile_number(ignored, "parentPhone", row["parentPhone"], true);
  if (!phone) return;
  // The first row with a key keeps it, so every later repeat names that first line; e.g. rows 4
  // and 9 both name row 2.
  const auto [first, fresh] = file.seen.try_emplace(lower_ascii(name) + "|" + *phone, line);
  if (!fresh)
    problems["name"] = "Same student and parent's number as row " + std::to_string(first->second) + ".";
}

// The first rows of the file take the room that is left in each batch.
void take_seats(FileContext& file, const ValidStudent& valid, RowProblems& problems) {
  for (const std::int64_t id : valid.batch_ids) {
    // The count for the batch rises before the comparison. e.g. with room for 30, 28 members, and
    // this as the third row naming the batch, 28 + 3 > 30 flags it.
    const std::int64_t taken = ++file.taken[id];
    const std::string& code = file.codes[id];
    const OpenBatch& batch = file.batches[code];
    if (batch.capacity && batch.members + taken > *batch.capacity)
      problems["batchIds"] = code + " would have more than " + std::to_string(*batch.capacity) + " students.";
  }
}

}  // namespace

std::expected<RowOutcome, AppError> check_student_row(FileContext& file, const RowCells& row,
                                                      std::int64_t line) {
  RowOutcome out;
  StudentInput input;
  read_admission_date(row["admissionDate"], input, out.problems);
  read_batches(file, row["batchIds"], input, out.problems);
  // A discount that can't be read still sets 0, so validation runs and reports the other fields as
  // well.
  const auto discount = parse_rupees(row["discount"]);
  if (!discount) out.problems["discount"] = "Write the discount in rupees, e.g. 500.";
  input.discount = discount.value_or(0);
  read_language(row["msgLang"], input, out.problems);
  input.name = row["name"];
  input.class_name = row["class"];
  input.mobile = optional_cell(row["mobile"]);
  input.parent_name = row["parentName"];
  input.parent_phone = row["parentPhone"];
  input.address = optional_cell(row["address"]);
  input.blood_group = optional_cell(row["bloodGroup"]);
  // Repeats are noted before validation, so they show even when the row fails it.
  note_repeat(file, row, line, out.problems);

  auto valid = validate_student(file.db, file.year_id, input, file.today);
  if (!valid) {
    // Validation errors join the problems already found, and the row returns without taking seats.
    merge_problems(out.problems, row_errors(valid.error()));
    return out;
  }
  // Only a row that passed validation takes seats, so an invalid row never uses up a batch's room.
  take_seats(file, *valid, out.problems);
  // The item is built only if no check, including the seat count, found a problem.
  if (out.problems.empty()) out.item = StudentItem{std::move(input), std::move(*valid)};
  return out;
}

}  // namespace quorva::import
