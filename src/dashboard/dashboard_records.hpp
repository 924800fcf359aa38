#pragma once
#include "base/json_out.hpp"
#include "dashboard/activity_lines.hpp"
#include "dashboard/dashboard.hpp"

// How the dashboard's records are written.
namespace quorva {

void write_json(JsonWriter& out, const ActivityItem& item);
void write_json(JsonWriter& out, const AbsentRow& row);
void write_json(JsonWriter& out, const BackupStatus& status);
void write_json(JsonWriter& out, const Dashboard& dashboard);

}  // namespace quorva
