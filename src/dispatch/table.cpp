/*
 * Gathers every area's command rows into one list, built once on first call, and hands out a
 * read-only view of it. Rows keep the order the areas are listed in, and within each area the
 * order that area gives them.
 */
#include "dispatch/table.hpp"

#include <vector>

namespace quorva::commands {

std::span<const CommandRow> command_table() {
  // A function-local static, so the concatenation runs only on the first call and the returned
  // span stays valid for the rest of the program.
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows;
    for (auto part :
         {centre_commands(), signin_commands(), years_commands(), new_year_commands(), students_commands(),
          people_commands(), batches_page_commands(), batches_commands(), plans_commands(),
          holidays_commands(), fees_commands(), attendance_commands(), backup_commands(), salary_commands(),
          checkin_commands(), import_commands(), phone_commands(), whatsapp_commands(), dashboard_commands()})
      rows.insert(rows.end(), part.begin(), part.end());
    return rows;
  }();
  return table;
}

}  // namespace quorva::commands
