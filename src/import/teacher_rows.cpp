// The checks of one row of a teachers file.
#include <array>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "import/cell_readers.hpp"
#include "import/row_checks.hpp"

namespace quorva::import {
namespace {

// Maps a cell's normalised text to the pay type given to validate_teacher.
struct PayWord {
  std::string_view word;
  std::string_view pay_type;
};

// Compared with the cell lower-cased, with "-" and "_" made spaces.
constexpr std::array<PayWord, 10> kPayWords = {{{"hour", "per_hour"},
                                                {"hourly", "per_hour"},
                                                {"per hour", "per_hour"},
                                                {"month", "monthly"},
                                                {"monthly", "monthly"},
                                                {"salary", "monthly"},
                                                {"per month", "monthly"},
                                                {"class", "per_class"},
                                                {"per class", "per_class"},
                                                {"per session", "per_class"}}};

// Anything else, blank included, is left for validate_teacher to ask for.
std::string pay_type(std::string_view cell) {
  // pay_type("Per-Hour") lowercases to "per-hour", the loop turns it into "per hour", and that
  // matches "per_hour". The comparison is exact after these two changes, so an extra word gives an
  // empty result.
  std::string words = lower_ascii(cell);
  for (char& c : words)
    if (c == '-' || c == '_') c = ' ';
  for (const PayWord& pay : kPayWords)
    if (words == pay.word) return std::string(pay.pay_type);
  return {};
}

std::expected<void, AppError> check_phone(FileContext& file, std::string_view cell, std::int64_t line,
                                          RowProblems& problems) {
  // A phone that mobile_number rejects yields nothing here and is not checked for duplicates.
  FieldErrors ignored;  // validate_teacher reports a bad phone
  const auto phone = mobile_number(ignored, "phone", cell, true);
  if (!phone) return {};
  // try_emplace keeps the first row that used a number. If rows 3 and 7 share a phone, only row 7
  // gets "Same phone number as row 3."
  const auto [first, fresh] = file.seen.try_emplace(*phone, line);
  if (!fresh) problems["phone"] = "Same phone number as row " + std::to_string(first->second) + ".";
  // This runs after the duplicate check, so when the number is already in the database, that
  // message replaces the duplicate one.
  if (const auto holder = TRY(teacher_with_phone(file.db, *phone)))
    problems["phone"] = *holder + " already has this number in Quorva.";
  return {};
}

}  // namespace

// Builds a TeacherInput from the row's cells and gathers every problem found, so one row can
// report several fields at once. out.item is set only when neither the cell checks nor
// validate_teacher found anything.
std::expected<RowOutcome, AppError> check_teacher_row(FileContext& file, const RowCells& row,
                                                      std::int64_t line) {
  RowOutcome out;
  TeacherInput input;
  // A blank joining date is not a problem; input.joined_on keeps its default.
  if (const std::string_view joined = row["joinedOn"]; !joined.empty()) {
    if (const auto date = parse_import_date(joined)) {
      input.joined_on = date_text(*date);
    } else {
      out.problems["joinedOn"] = "Write the date as DD/MM/YYYY, e.g. 01/06/2024.";
    }
  }
  input.pay_type = pay_type(row["payType"]);
  // An unreadable rate is recorded but replaced by 0, so validation still runs and reports the
  // row's other fields.
  const auto rate = parse_rupees(row["payRate"]);
  if (!rate) out.problems["payRate"] = "Write the pay in rupees, e.g. 400.";
  input.pay_rate = rate.value_or(0);
  input.name = row["name"];
  input.phone = row["phone"];
  input.email = optional_cell(row["email"]);
  input.address = optional_cell(row["address"]);
  input.emergency_contact = optional_cell(row["emergencyContact"]);
  input.subjects = list_pieces(row["subjects"]);
  // check_phone records each valid phone in file.seen before validation, so a later row with the
  // same number is flagged even if this row fails.
  TRY(check_phone(file, row["phone"], line, out.problems));

  // Imported teachers have no PIN yet; the office sets one on the Staff screen.
  auto valid = validate_teacher(file.db, file.platform, input, file.today, false);
  // When validation fails, its field errors join the earlier problems and no item is returned.
  if (!valid) {
    merge_problems(out.problems, row_errors(valid.error()));
    return out;
  }
  // A row that passes validation still yields no item if an earlier check recorded a problem.
  if (out.problems.empty()) out.item = TeacherItem{std::move(input), std::move(*valid)};
  return out;
}

}  // namespace quorva::import
