/*
 * Checks, stores and removes salary advances. add_advance collects every field error before any
 * write, then add_advance_tx inserts the row and its audit row in one transaction. delete_advance
 * compares the person's total advances with what their paid salaries already took back, and
 * refuses a removal that would leave less given than taken; delete_advance_tx then deletes the row
 * and writes its audit row together. The person's table and column follow Kind, so teachers and
 * staff share one advances table.
 */
#include "salary/advances.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::string_view kChoosePerson = "Choose who the advance is for.";
constexpr std::int64_t kMaxAdvance = 10'000'000;
constexpr std::size_t kMaxNoteChars = 100;

// An empty answer makes add_advance report that no person was chosen.
std::expected<std::optional<std::string>, AppError> person_name(db::Db& db, Kind kind, std::int64_t id) {
  return TRY(db.one_text(fmt::format("SELECT name FROM {} WHERE id = ?1", kind_table(kind)), id));
}

std::string amount_date_detail(std::int64_t amount, std::string_view date) {
  const nlohmann::json detail = {{"amount", amount}, {"date", std::string(date)}};
  return detail_text(detail);
}

// The stored advance's person and money, for the removal check.
struct StoredAdvance {
  Kind kind;
  std::int64_t person_id;
  std::int64_t amount;
  std::string given_on;
};

std::expected<std::optional<StoredAdvance>, DbError> stored_advance(db::Db& db, std::int64_t id) {
  auto q =
      TRY(db.query("SELECT teacher_id, staff_id, amount, given_on FROM salary_advances WHERE id = ?1", id));
  // A row with neither person column set is treated the same as no row at all.
  if (!TRY(q.next()) || (q.is_null(0) && q.is_null(1))) return std::optional<StoredAdvance>{};
  // When both columns are set, teacher_id decides.
  const bool teacher = !q.is_null(0);
  return StoredAdvance{.kind = teacher ? Kind::Teacher : Kind::Staff,
                       .person_id = teacher ? q.int64(0) : q.int64(1),
                       .amount = q.int64(2),
                       .given_on = q.text(3)};
}

}  // namespace

std::expected<Advance, AppError> add_advance(db::Db& db, const AdvanceInput& input, Date today) {
  FieldErrors errors;
  std::optional<std::string> name;
  // With no kind the name stays empty, so the person error is raised and *input.kind below is
  // reached only when kind is set.
  if (input.kind) name = TRY(person_name(db, *input.kind, input.id));
  if (!name) errors.add_str("person", kChoosePerson);
  amount_in_range(errors, "amount", input.amount, "amount", 1, kMaxAdvance);
  const auto date = read_date(trim_white(input.date));
  if (!date)
    errors.add_str("date", "Enter the date given.");
  else if (*date > today)
    errors.add_str("date", "The date can't be in the future.");
  auto note = optional_text(errors, "note", input.note, "note", kMaxNoteChars);
  // All field errors are answered together, so the form can mark every bad field at once.
  if (!errors.empty()) return std::unexpected(errors.to_error());

  // The stored date is date_text's form of the parsed date, not the text as typed.
  const std::string given_on = date_text(*date);
  auto id = add_advance_tx(db, *input.kind, input.id, input.amount, given_on, note);
  if (!id) return std::unexpected(AppError::from(id.error()));
  // Answered from what was just written: a failed read-back after the commit would leave the form open
  // on an error, and saving it again would store the advance twice.
  return Advance{.id = *id,
                 .kind = *input.kind,
                 .person_id = input.id,
                 .name = std::move(*name),
                 .amount = input.amount,
                 .given_on = given_on,
                 .note = std::move(note)};
}

std::expected<std::int64_t, DbError> add_advance_tx(db::Db& db, Kind kind, std::int64_t person_id,
                                                    std::int64_t amount, std::string_view date,
                                                    const std::optional<std::string>& note) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<std::int64_t, DbError> {
    TRY(tx.run(fmt::format("INSERT INTO salary_advances ({}, amount, given_on, note) VALUES (?1, ?2, ?3, ?4)",
                           person_column(kind)),
               person_id, amount, date, note));
    // The id is read right after the advance's own insert and before the audit row is written.
    const std::int64_t id = tx.last_insert_rowid();
    TRY(audit_entity(tx, "salary.advance", "salary_advance", id, amount_date_detail(amount, date)));
    return id;
  });
}

std::expected<void, AppError> delete_advance(db::Db& db, std::int64_t id) {
  const auto advance = TRY(stored_advance(db, id));
  if (!advance) return std::unexpected(AppError::failed("That advance no longer exists."));
  const std::string_view col = person_column(advance->kind);
  const std::int64_t given =
      TRY(db.one_int(fmt::format("SELECT coalesce(sum(amount), 0) FROM salary_advances WHERE {} = ?1", col),
                     advance->person_id))
          .value_or(0);
  const std::int64_t taken_back =
      TRY(db.one_int(fmt::format("SELECT coalesce(sum(advances), 0) FROM salary_payments WHERE {} = ?1", col),
                     advance->person_id))
          .value_or(0);
  // Given 500 in total, this advance 200 and 400 taken back: 300 < 400, so it is refused; with 300
  // taken back it may be removed.
  if (given - advance->amount < taken_back)
    return std::unexpected(
        AppError::failed("A paid salary already took this advance back, so it can't be removed."));
  auto removed = delete_advance_tx(db, id, advance->amount, advance->given_on);
  if (!removed) return std::unexpected(AppError::from(removed.error()));
  return {};
}

std::expected<void, DbError> delete_advance_tx(db::Db& db, std::int64_t id, std::int64_t amount,
                                               std::string_view given_on) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run("DELETE FROM salary_advances WHERE id = ?1", id));
    // The audit detail keeps the removed advance's amount and date, since the row itself is gone.
    return audit(tx, "system", std::nullopt, std::nullopt, "salary.advance_delete",
                 amount_date_detail(amount, given_on));
  });
}

}  // namespace quorva
