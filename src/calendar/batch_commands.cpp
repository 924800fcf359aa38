// The commands of the Batches screen that change batches: batch_save and batch_delete (batches_page,
// which lists the teachers too, is in people/).
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/batch_records.hpp"
#include "calendar/batches.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"

namespace quorva::commands {
namespace {

// Only the owner may save; the batch always goes into the year current on today's date.
std::expected<BatchRow, AppError> batch_save(AppState& state, const BatchInput& input) {
  TRY(require_owner(state, "add or change batches"));
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  return save_batch(**db, year.id, input, today);
}

std::expected<void, AppError> batch_delete(AppState& state, std::int64_t id) {
  TRY(require_owner(state, "remove batches"));
  auto db = state.db.lock();
  return delete_batch(**db, id);
}

// The "batch" argument is decoded by decode_batch_input; the saved batch is returned as JSON.
CallResult batch_save_cmd(Call& call) {
  auto input = TRY(call.record("batch", decode_batch_input));
  return to_json(TRY(batch_save(call.state(), input)));
}

CallResult batch_delete_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  TRY(batch_delete(call.state(), id));
  return no_result();
}

// The names by which the batches_commands list routes calls to their handlers.
const CommandRow kBatchesCommands[] = {
    {"batch_save", batch_save_cmd},
    {"batch_delete", batch_delete_cmd},
};

}  // namespace

std::span<const CommandRow> batches_commands() {
  return kBatchesCommands;
}

}  // namespace quorva::commands
