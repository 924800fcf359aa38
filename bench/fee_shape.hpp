#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/plans.hpp"
#include "centre_shape.hpp"

// The fees of the generated centre as plain data, worked out year by year from the CentreShape and
// the year's plans as the database holds them: the opening balances (carried from the year before,
// or imported from paper in the first year), the payments with their receipt numbers (a few entered
// wrongly, cancelled and taken again) and what each student is left owing. Each payment is one the
// payment form would have taken: never more than the balance then, dated within its year, on or
// before the day it was taken, and numbered in the order taken.
namespace quorva::bench {

struct OpeningShape {
  int student = 0;  // index into CentreShape::students
  std::int64_t amount = 0;
  std::string as_of;
  std::optional<std::string> covers_to;  // set on balances imported from paper
  std::string note;
};

struct CancelShape {
  std::string at;
  std::string reason;
  int by = 0;  // index into CentreShape::staff: an owner
};

struct PaymentShape {
  int student = 0;  // index into CentreShape::students
  std::int64_t amount = 0;
  std::string mode;
  std::optional<std::string> reference;
  std::string receipt_no;
  std::string paid_at;
  std::string taken_at;  // when the office took it: paid_at, or a later day for a payment made before
  int taken_by = 0;      // index into CentreShape::staff
  std::optional<CancelShape> cancelled;
};

struct YearFees {
  std::vector<OpeningShape> openings;  // by student
  std::vector<PaymentShape> payments;  // in the order taken, so in the order of their numbers
  // Per student: what is left to pay at the year's end (the current year: now), and of it what fell
  // due before the day of now.
  std::vector<std::int64_t> balances;
  std::vector<std::int64_t> overdue;
};

// The fees of year y with its plans. `carried` holds the balances the year before left (empty for
// the first year); `now` is the bench's moment "YYYY-MM-DDTHH:MM:SS", after which nothing is taken.
YearFees year_fees(const CentreShape& shape, int y, std::span<const Plan> plans,
                   std::span<const std::int64_t> carried, std::string_view now);

}  // namespace quorva::bench
