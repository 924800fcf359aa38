// Inside fees/: what a fee schedule is made from, read for one student or for a whole year.
#pragma once
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "base/money.hpp"
#include "calendar/plans.hpp"
#include "fees/fees.hpp"
#include "store/db.hpp"

namespace quorva {

// A batch of the student as the schedule reads it.
struct JoinedBatch {
  std::int64_t fee = 0;
  std::int64_t plan_id = 0;
  std::string joined_on;
};

// A pending amount from before the system took over the year.
struct OpeningBalance {
  std::int64_t amount = 0;
  std::string as_of;
  std::optional<std::string> covers_to;  // parts due on or before it were handled on paper
};

// What one student's schedule is made from, whether read for the student alone or for the whole year.
struct ScheduleSource {
  std::vector<JoinedBatch> batches;  // by code
  // The same batches with their texts, when read for the student alone. The year's rows show no batch,
  // so the year's sources leave it empty and stay small: there are thousands of them.
  std::vector<FeeBatch> shown;
  std::optional<OpeningBalance> opening;
  std::int64_t paid = 0;  // payments not cancelled
};

// The parts of each plan, by plan id.
using PlanParts = std::unordered_map<std::int64_t, std::vector<Part>>;

// One student as year_fee_rows reads them, with what the year holds for the student.
struct YearStudent {
  std::int64_t id = 0;
  FeeStudent student;
  ScheduleSource source;
};

// The students the year concerns (in a batch of the year not left, with an opening balance or any payment
// in it), in id order, each with a source; one query per table, with the year's plan parts.
struct YearSources {
  std::vector<YearStudent> students;
  PlanParts parts;
};

// The year's sources by student id, in a place for each student, and what the year's payments not
// cancelled add up to, whether or not a student has the id they name. Sorted ids rather than a hash
// map: the students are few and their ids mostly dense, so an id is mostly found at once.
class SourcesById {
 public:
  explicit SourcesById(std::vector<std::int64_t> ids)
      : ids_(std::move(ids)), sources_(ids_.size()), named_(ids_.size(), false) {}

  // The source of the student with the id, which the year now names; nothing when no student has it.
  ScheduleSource* named(std::int64_t id) {
    const std::optional<std::size_t> at = place(id);
    if (!at) return nullptr;
    named_[*at] = true;
    return &sources_[*at];
  }
  // The source of the student with the id when a row of the year names it, else nothing.
  ScheduleSource* find(std::int64_t id) {
    const std::optional<std::size_t> at = place(id);
    return at && named_[*at] ? &sources_[*at] : nullptr;
  }
  std::size_t size() const { return ids_.size(); }
  RupeeSum collected;

 private:
  std::optional<std::size_t> place(std::int64_t id) const {
    // Ids given in order from the first leave no gap: the place is the distance from the first.
    if (!ids_.empty() && id >= ids_.front()) {
      // Unsigned, so that ids far apart can't overflow the difference.
      const std::uint64_t guess = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(ids_.front());
      if (guess < ids_.size() && ids_[guess] == id) return guess;
    }
    const auto found = std::ranges::lower_bound(ids_, id);
    if (found == ids_.end() || *found != id) return std::nullopt;
    return static_cast<std::size_t>(found - ids_.begin());
  }

  std::vector<std::int64_t> ids_;
  std::vector<ScheduleSource> sources_;
  std::vector<bool> named_;
};

// The student's batches of the year with their texts, opening balance and payments.
[[nodiscard]] std::expected<ScheduleSource, DbError> read_student_source(db::Db& db, std::int64_t student_id,
                                                                         std::int64_t year_id);
// The parts of the plans of the batches.
[[nodiscard]] std::expected<PlanParts, DbError> parts_of_batches(db::Db& db,
                                                                 const std::vector<JoinedBatch>& batches);
// The source of every student the year names, and the year's payments summed.
[[nodiscard]] std::expected<SourcesById, DbError> read_sources_by_id(db::Db& db, std::int64_t year_id);
// The parts of every plan of the year's batches.
[[nodiscard]] std::expected<PlanParts, DbError> read_year_parts(db::Db& db, std::int64_t year_id);
// The year's students with their fields and sources, and the year's plan parts.
[[nodiscard]] std::expected<YearSources, DbError> read_year_sources(db::Db& db, std::int64_t year_id);

}  // namespace quorva
