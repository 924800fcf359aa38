// salary: each person's pay for a month, worked out afresh from classes, leave, advances and payments.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/roles.hpp"
#include "base/errors.hpp"
#include "base/months.hpp"
#include "store/db.hpp"

namespace quorva {

// One person as read for a month's list.
struct Payee {
  Kind kind = Kind::Teacher;
  std::int64_t id = 0;
  std::string name;
  std::string title;
  std::string pay_type;
  std::int64_t rate = 0;
};

// The paid marker of a line: the month's payment row.
struct PaidInfo {
  std::int64_t id = 0;
  std::string paid_at;
  bool operator==(const PaidInfo&) const = default;
};

// One person's month: the counts the pay rests on, the money, and whether it is marked paid.
struct SalaryLine {
  Kind kind = Kind::Teacher;
  std::int64_t id = 0;
  std::string name;
  std::string title;
  std::string pay_type;
  std::int64_t rate = 0;
  std::int64_t classes = 0;
  std::int64_t minutes = 0;
  std::int64_t leave_days = 0;
  std::string basis;
  std::int64_t gross = 0;
  std::int64_t leave_deduction = 0;
  std::int64_t advances = 0;
  std::int64_t net = 0;
  std::int64_t advance_left = 0;
  std::optional<PaidInfo> paid;
  bool operator==(const SalaryLine&) const = default;
};

// One salary advance as listed.
struct Advance {
  std::int64_t id = 0;
  Kind kind = Kind::Teacher;
  std::int64_t person_id = 0;
  std::string name;
  std::int64_t amount = 0;
  std::string given_on;
  std::optional<std::string> note;
  bool operator==(const Advance&) const = default;
};

// What the salary screen shows for a month.
struct SalaryPage {
  std::string month;
  std::string this_month;
  std::vector<SalaryLine> lines;
  std::vector<Advance> advances;
};

// The salary tables' column for the person's kind: "teacher_id" or "staff_id".
std::string_view person_column(Kind kind);

// The month read strictly, or Failed "Pick a month.".
[[nodiscard]] std::expected<MonthSpan, AppError> month_range(std::string_view month);
// True when the kind's table has a row with the id, active or not.
[[nodiscard]] std::expected<bool, AppError> person_exists(db::Db& db, Kind kind, std::int64_t id);
// The person's line for the month (month_range's text and last day).
[[nodiscard]] std::expected<SalaryLine, AppError> compute_salary_line(db::Db& db, const Payee& payee,
                                                                      const MonthSpan& month);
// The month's list: teachers then staff, each by name ignoring case.
[[nodiscard]] std::expected<std::vector<SalaryLine>, AppError> salary_lines(db::Db& db,
                                                                            std::string_view month);
// The person's line from the month's list, or "That person isn't on this month's salary list.".
[[nodiscard]] std::expected<SalaryLine, AppError> salary_line_of(db::Db& db, Kind kind, std::int64_t id,
                                                                 std::string_view month);
// The advances given in the month, newest first.
[[nodiscard]] std::expected<std::vector<Advance>, AppError> month_advances(db::Db& db,
                                                                           std::string_view month);
// The person's unpaid-leave dates of the month in order; none for a month not of the strict form.
[[nodiscard]] std::expected<std::vector<std::string>, AppError> leave_dates(db::Db& db, Kind kind,
                                                                            std::int64_t id,
                                                                            std::string_view month);
// The month's salaries still to pay: (total net, number of people) over unpaid lines with net above 0;
// Failed when the total is too large to add up.
[[nodiscard]] std::expected<std::pair<std::int64_t, std::int64_t>, AppError> unpaid_salary_total(
    db::Db& db, std::string_view month);
// The salary page of the month (the current month when none is given), as of today.
[[nodiscard]] std::expected<SalaryPage, AppError> salary_page(db::Db& db,
                                                              const std::optional<std::string>& month,
                                                              Date today);

// The basis and money of a line before advances, from its pay type, rate and counts.
struct GrossPay {
  std::string basis;
  std::int64_t gross = 0;
  std::int64_t leave_deduction = 0;
};
// Nothing when the pay or the leave deduction is too large for 64 bits.
std::optional<GrossPay> gross_pay(std::string_view pay_type, std::int64_t rate, std::int64_t classes,
                                  std::int64_t minutes, std::int64_t leave_days);

}  // namespace quorva
