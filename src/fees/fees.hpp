// fees: each student's fee schedule and fee row for a year, payments, receipts and the fee pages.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/errors.hpp"
#include "store/db.hpp"

// A student's fee position in a year, computed on demand from batches, plans, discount, opening balance
// and payments; nothing here is stored or written.
namespace quorva {

// The student fields that fees need.
struct FeeStudent {
  std::string name;
  std::string class_name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::optional<std::string> msg_lang;
  bool active = true;
  std::string admission_date;
  std::int64_t discount = 0;
  bool operator==(const FeeStudent&) const = default;
};

// One batch of the student in the year, with the fee fixed when the student joined.
struct FeeBatch {
  std::string code;
  std::string name;
  std::int64_t fee = 0;
  std::string plan;
  bool operator==(const FeeBatch&) const = default;
};

enum class InstalmentStatus { Paid, PartPaid, Overdue, DueToday, NotDue };

// One dated line of the schedule: what falls due then, after the discount, and what payments cover.
struct Instalment {
  std::string due;
  std::int64_t amount = 0;
  std::int64_t paid = 0;
  InstalmentStatus status = InstalmentStatus::NotDue;
  std::optional<std::string> note = std::nullopt;  // "Opening balance" on that line only
  bool operator==(const Instalment&) const = default;
};

// The student's batches (by code) and dated lines (opening balance first, then by date).
struct FeeSchedule {
  std::vector<FeeBatch> batches;
  std::vector<Instalment> lines;
  std::int64_t opening = 0;  // the opening balance's amount, 0 without one
  std::int64_t paper = 0;    // the fee that fell to paper records, after the discount
  bool operator==(const FeeSchedule&) const = default;
};

// Ordered by rank: the fees list puts the highest first.
enum class FeeStatus { NoFee = 0, PaidInFull = 1, OnTrack = 2, DueToday = 3, Overdue = 4 };

// One student's fee position in a year: the row of the fees page and what a fee reminder reads.
struct FeeRow {
  std::int64_t student_id = 0;
  std::string name;
  std::string class_name;
  std::optional<std::string> parent_name;
  std::optional<std::string> parent_phone;
  std::optional<std::string> msg_lang;
  bool active = true;
  std::int64_t yearly_fee = 0;
  std::int64_t discount = 0;
  std::int64_t opening = 0;
  std::int64_t paper = 0;
  std::int64_t total = 0;
  std::int64_t paid = 0;
  std::int64_t balance = 0;
  std::int64_t overdue = 0;
  std::int64_t due_now = 0;
  std::optional<std::string> due_since = std::nullopt;
  std::optional<std::string> next_due = std::nullopt;
  std::int64_t next_amount = 0;
  FeeStatus status = FeeStatus::NoFee;
  bool operator==(const FeeRow&) const = default;
};

// The money totals of a year.
struct FeeTotals {
  std::int64_t collected_year = 0;
  std::int64_t collected_today = 0;
  std::int64_t overdue_amount = 0;
  std::int64_t students_behind = 0;
  std::int64_t payments_today = 0;
  bool operator==(const FeeTotals&) const = default;
};

// The student's fee fields; "That student no longer exists." when there is no such student.
[[nodiscard]] std::expected<FeeStudent, AppError> fee_student(db::Db& db, std::int64_t student_id);
// The student's schedule in the year on the day.
[[nodiscard]] std::expected<FeeSchedule, AppError> fee_schedule(db::Db& db, const FeeStudent& student,
                                                                std::int64_t student_id, std::int64_t year_id,
                                                                Date today);
// The fee row summed from a schedule; reads nothing.
[[nodiscard]] std::expected<FeeRow, AppError> fee_summary(const FeeStudent& student, std::int64_t student_id,
                                                          const FeeSchedule& schedule, Date today);
// fee_student, fee_schedule and fee_summary in turn.
[[nodiscard]] std::expected<FeeRow, AppError> fee_row(db::Db& db, std::int64_t student_id,
                                                      std::int64_t year_id, Date today);
// The row of every student with fees in the year who is active or owes something, most behind first.
[[nodiscard]] std::expected<std::vector<FeeRow>, AppError> year_fee_rows(db::Db& db, std::int64_t year_id,
                                                                         Date today);
// The year's collections with the overdue figures of the given rows (those of year_fee_rows).
[[nodiscard]] std::expected<FeeTotals, AppError> fee_totals(db::Db& db, std::int64_t year_id,
                                                            std::span<const FeeRow> rows, Date today);
// fee_totals of year_fee_rows, without building the rows' texts or order.
[[nodiscard]] std::expected<FeeTotals, AppError> year_fee_totals(db::Db& db, std::int64_t year_id,
                                                                 Date today);

}  // namespace quorva
