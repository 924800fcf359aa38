#pragma once
#include <optional>
#include <string>

// The sentences of the dashboard's "Recent activity": one audit row of a known action in, one line out.
// The actions and the detail members each line reads are the contract with every writer of audit rows.
namespace quorva {

// One line of recent activity.
struct ActivityItem {
  std::string at;
  std::string who;
  std::string text;
  std::string tone;  // "", "ok", "warn" or "bad"
  bool operator==(const ActivityItem&) const = default;
};

// An audit row as recent_activity reads it, with its joins made.
struct ActivityRow {
  std::string at;
  std::string actor_kind;
  std::optional<std::string> actor_name;  // the staff member's or teacher's
  std::string action;
  std::optional<std::string> detail;
  std::optional<std::string> student_name;  // the row's student, when it names one who exists
};

// True for the two actions whose writer stores the student's id as the whole detail.
bool names_student_by_detail(const ActivityRow& row);
// The detail as a JSON integer that fits 64 bits, or nothing.
std::optional<std::int64_t> detail_as_integer(const std::optional<std::string>& detail);
// The row's line, or nothing for an action without one or one the user may not see.
std::optional<ActivityItem> activity_line(const ActivityRow& row, bool owner);

}  // namespace quorva
