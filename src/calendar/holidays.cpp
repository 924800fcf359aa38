/*
 * Reads, checks and writes holidays, keyed by their date. save_holiday reads and normalises the
 * date, then checks the name and checks the date against the year and the existing holidays. Only
 * when nothing is wrong does it write through tx_save_holiday, then count the sessions already on
 * that date. Each write shares one transaction with its audit row, so a move is a delete and an
 * insert that land together.
 */
#include "calendar/holidays.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/dates.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::size_t kHolidayNameMax = 60;

// A missing count is taken as zero.
std::expected<std::int64_t, DbError> sessions_on(db::Db& db, std::string_view date) {
  return TRY(db.one_int("SELECT count(*) FROM sessions WHERE date = ?1", date)).value_or(0);
}

// The problems of the date against the year and the other holidays; a failed look-up ends the save.
std::expected<void, DbError> check_day(db::Db& db, FieldErrors& errors, const Year& year,
                                       const std::optional<std::string>& original, const std::string& date) {
  // Dates compare as YYYY-MM-DD text, whose order is date order. An out-of-year day skips the
  // clash look-up.
  if (date < year.starts_on || date > year.ends_on) {
    errors.add("date", fmt::format("Pick a day in the academic year ({} to {}).", show_date(year.starts_on),
                                   show_date(year.ends_on)));
    return {};
  }
  // Keeping a holiday's own date is not a clash with itself.
  if (original && *original == date) return {};
  // taken holds the other holiday's name, which is shown in the message.
  if (auto taken = TRY(holiday_on(db, date)))
    errors.add("date", fmt::format("{} is already a holiday ({}).", show_date(date), *taken));
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, DbError> holiday_on(db::Db& db, std::string_view date) {
  return db.one_text("SELECT name FROM holidays WHERE date = ?1", date);
}

std::expected<std::vector<HolidayRow>, DbError> list_holidays(db::Db& db, const Year& year) {
  // BETWEEN includes the first and last days; the subquery counts the sessions already saved on
  // each holiday.
  auto q =
      TRY(db.query("SELECT h.date, h.name, (SELECT count(*) FROM sessions s WHERE s.date = h.date) "
                   "FROM holidays h WHERE h.date BETWEEN ?1 AND ?2 ORDER BY h.date",
                   year.starts_on, year.ends_on));
  std::vector<HolidayRow> rows;
  while (TRY(q.next()))
    rows.push_back({.date = q.text(0), .name = q.text(1), .sessions = q.int64(2)});
  return rows;
}

std::expected<HolidayRow, AppError> save_holiday(db::Db& db, const Year& year,
                                                 const std::optional<std::string>& original,
                                                 std::string_view date, std::string_view name) {
  FieldErrors errors;
  const auto day = read_date(trim_white(date));
  if (!day) errors.add_str("date", "Enter the date.");
  // The name is checked even when the date failed, so both problems come back at once.
  const std::string cleaned = required_text(errors, "name", name, "holiday name", kHolidayNameMax);
  // The date is stored and compared in date_text's form, not as it was typed.
  const std::string date_key = day ? date_text(*day) : std::string();
  // A failed look-up aborts the save instead of becoming a field error.
  if (day) TRY(check_day(db, errors, year, original, date_key));
  if (!errors.empty()) return std::unexpected(errors.to_error());

  TRY(tx_save_holiday(db, original, date_key, cleaned));
  return HolidayRow{.date = date_key, .name = cleaned, .sessions = TRY(sessions_on(db, date_key))};
}

std::expected<void, DbError> tx_save_holiday(db::Db& db, const std::optional<std::string>& original,
                                             std::string_view date, std::string_view name) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Deleting the original first lets a rename on the same date reinsert the same key. If the
    // original has no row, the delete removes nothing and the insert still runs.
    if (original) TRY(tx.run("DELETE FROM holidays WHERE date = ?1", *original));
    TRY(tx.run("INSERT INTO holidays (date, name) VALUES (?1, ?2)", date, name));
    // "was" is null for a new holiday.
    const nlohmann::json detail = {
        {"date", date}, {"name", name}, {"was", original ? nlohmann::json(*original) : nlohmann::json()}};
    TRY(audit(tx, "system", std::nullopt, std::nullopt, original ? "holiday.update" : "holiday.create",
              detail_text(detail)));
    return {};
  });
}

std::expected<void, DbError> tx_delete_holiday(db::Db& db, std::string_view date) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    // Reading the name inside the transaction gives the audit row the name actually deleted.
    const auto name = TRY(holiday_on(tx, date));
    if (!name) return std::unexpected(AppError::failed("That holiday was already removed."));
    TRY(tx.run("DELETE FROM holidays WHERE date = ?1", date));
    TRY(audit(tx, "system", std::nullopt, std::nullopt, "holiday.delete",
              detail_text({{"date", date}, {"name", *name}})));
    return {};
  });
}

}  // namespace quorva
