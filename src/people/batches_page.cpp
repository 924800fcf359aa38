// batches_page: the year's batches and plans with the teachers to choose from.
#include "people/batches_page.hpp"

#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/year_records.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "people/people_records.hpp"

namespace quorva {

// The keys are written in the order year, today, batches, plans, teachers.
void write_json(JsonWriter& out, const BatchesPage& page) {
  out.begin_object().key("year");
  write_json(out, page.year);
  out.field("today", page.today).key("batches");
  write_json(out, page.batches);
  out.key("plans");
  write_json(out, page.plans);
  out.key("teachers");
  write_json(out, page.teachers);
  out.end_object();
}

namespace commands {
namespace {

std::expected<BatchesPage, AppError> batches_page(AppState& state) {
  // The sign-in check comes before any read, and its user's role decides what hide_teacher_pay
  // removes.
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
  // Runs on the page's own copy of the teachers, after the database lock has been released.
  hide_teacher_pay(page.teachers, user.role);
  return page;
}

CallResult batches_page_cmd(Call& call) {
  return to_json(TRY(batches_page(call.state())));
}

const CommandRow kBatchesPageCommands[] = {
    {"batches_page", batches_page_cmd},
};

}  // namespace

// Hands out the one-entry table that pairs "batches_page" with its handler.
std::span<const CommandRow> batches_page_commands() {
  return kBatchesPageCommands;
}

}  // namespace commands
}  // namespace quorva
