// The commands of the Batches screen: batches_page, batch_save and batch_delete.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/batch_records.hpp"
#include "calendar/batches.hpp"
#include "calendar/plans.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "people/people.hpp"

namespace quorva::commands {
namespace {

std::expected<BatchesPage, AppError> batches_page(AppState& state) {
  const OfficeUser user = TRY(require_signed_in(state));
  const Date today = today_date();
  BatchesPage page;
  page.today = date_text(today);
  {
    auto db = state.db.lock();
    page.year = TRY(current_year(**db, today));
    page.batches = TRY(list_batches(**db, page.year.id, today));
    page.plans = TRY(list_plans(**db, page.year.id));
    page.teachers = TRY(list_teachers(**db, page.year.id));
  }
  hide_teacher_pay(page.teachers, user.role);
  return page;
}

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

CallResult batches_page_cmd(Call& call) {
  return to_json(TRY(batches_page(call.state())));
}

CallResult batch_save_cmd(Call& call) {
  auto input = TRY(call.record("batch", decode_batch_input));
  return to_json(TRY(batch_save(call.state(), input)));
}

CallResult batch_delete_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  TRY(batch_delete(call.state(), id));
  return no_result();
}

const CommandRow kRows[] = {
    {"batches_page", batches_page_cmd},
    {"batch_save", batch_save_cmd},
    {"batch_delete", batch_delete_cmd},
};

}  // namespace

std::span<const CommandRow> batches_commands() {
  return kRows;
}

}  // namespace quorva::commands
