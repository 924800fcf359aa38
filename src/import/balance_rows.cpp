// The checks of one row of an opening-balances file.
#include <array>

#include "base/money.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "import/cell_readers.hpp"
#include "import/row_checks.hpp"

namespace quorva::import {
namespace {

enum class Who { Student, Teacher };

struct WhoWord {
  std::string_view word;
  Who who;
};

constexpr std::array<WhoWord, 5> kWhoWords = {{{"s", Who::Student},
                                               {"student", Who::Student},
                                               {"t", Who::Teacher},
                                               {"teacher", Who::Teacher},
                                               {"staff", Who::Teacher}}};

std::optional<Who> who_of(std::string_view cell) {
  const std::string word = lower_ascii(cell);
  for (const WhoWord& entry : kWhoWords)
    if (word == entry.word) return entry.who;
  return std::nullopt;
}

// The cells read, when none has a problem.
struct BalanceRow {
  Who who;
  std::string name;
  std::string phone;
  std::int64_t amount;
};

std::optional<BalanceRow> read_row(const RowCells& row, RowProblems& problems) {
  const auto who = who_of(row["who"]);
  if (!who) problems["who"] = "Write Student or Teacher.";
  std::string name = squash_spaces(row["name"]);
  if (name.empty()) problems["name"] = "Enter the name.";
  FieldErrors ignored;  // the longer messages of mobile_number are not used here
  auto phone = mobile_number(ignored, "phone", row["phone"], true);
  if (!phone) problems["phone"] = "Enter a 10-digit mobile number.";
  std::optional<std::int64_t> amount;
  if (row["amount"].empty()) {
    problems["amount"] = "Enter the amount pending (0 if nothing).";
  } else if (amount = parse_rupees(row["amount"]); !amount) {
    problems["amount"] = "Write the amount in rupees, e.g. 1500.";
  }
  if (!problems.empty()) return std::nullopt;
  return BalanceRow{*who, std::move(name), std::move(*phone), *amount};
}

// Keyed on the person the row finds, not on the word written: "T" and "Teacher" rows for one teacher
// would otherwise both pass and dock two opening advances from the salary.
void note_repeat(FileContext& file, const BalanceRow& row, std::int64_t line, RowProblems& problems) {
  const std::string key = std::string(row.who == Who::Student ? "student" : "teacher") + "|" +
                          lower_ascii(row.name) + "|" + row.phone;
  const auto [earlier, fresh] = file.seen.try_emplace(key, line);
  if (!fresh) {
    problems["name"] = "Same person as row " + std::to_string(earlier->second) + ".";
    earlier->second = line;  // a third such row names the second
  }
}

std::expected<void, AppError> teacher_balance(FileContext& file, const BalanceRow& row, RowOutcome& out) {
  const auto teacher = TRY(find_teacher_for_balance(file.db, row.name, row.phone));
  if (!teacher) {
    out.problems["name"] = "No teacher in Quorva with this name and phone. Import or add teachers first.";
    return {};
  }
  if (const auto earlier = TRY(earlier_opening_advance(file.db, *teacher))) {
    out.problems["amount"] =
        "Already has an opening advance of ₹" + rupees(*earlier) + ". Delete it on the Salary screen first.";
    return {};
  }
  if (row.amount == 0) {
    out.note = "No advance: nothing to add.";
  } else if (out.problems.empty()) {
    out.item = OpeningAdvance{*teacher, row.amount};
  }
  return {};
}

std::expected<void, AppError> student_balance(FileContext& file, const BalanceRow& row, RowOutcome& out) {
  const auto student = TRY(find_student_for_balance(file.db, row.name, row.phone));
  if (!student) {
    out.problems["name"] =
        "No student in Quorva with this name and parent's phone. Import or add students first.";
    return {};
  }
  if (const auto earlier = TRY(earlier_opening_balance(file.db, *student, file.year_id)))
    out.note = "Replaces the earlier opening balance of ₹" + rupees(*earlier) + ".";
  // A student who paid everything on paper starts with a balance of 0.
  if (out.problems.empty()) out.item = OpeningBalance{*student, row.amount};
  return {};
}

}  // namespace

std::expected<RowOutcome, AppError> check_balance_row(FileContext& file, const RowCells& row,
                                                      std::int64_t line) {
  RowOutcome out;
  const auto read = read_row(row, out.problems);
  if (!read) return out;  // no duplicate test and no look-up beside a bad cell
  note_repeat(file, *read, line, out.problems);
  if (read->who == Who::Teacher) {
    TRY(teacher_balance(file, *read, out));
  } else {
    TRY(student_balance(file, *read, out));
  }
  return out;
}

}  // namespace quorva::import
