#pragma once
#include "attendance_shape.hpp"
#include "centre_writer.hpp"

// Writes what happened in a year after its students were saved: its opening balances, its payments
// and cancellations, its classes with their registers, and its students who left the centre.
namespace quorva::bench {

// All of year y in one transaction, in the order it happened, each row with the audit row its own
// write path adds. Keeps the ids of the payments and sessions in `year`.
void write_year_activity(db::Db& db, const CentreShape& shape, int y, const WrittenCentre& written,
                         WrittenYear& year, const YearSessions& sessions);

}  // namespace quorva::bench
