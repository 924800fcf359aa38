// The commands of fees and payments: fees_page, fee_detail, payment_take, receipt_get, payment_cancel and
// fee_setup.
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "calendar/plan_records.hpp"
#include "calendar/plans.hpp"
#include "calendar/year_records.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "fees/fee_pages.hpp"
#include "fees/fee_records.hpp"
#include "fees/payments.hpp"

namespace quorva::commands {
namespace {

// The current year with its plans, for the year and instalments tab.
struct FeeSetup {
  Year year;
  std::vector<Plan> plans;
  // The date the setup was read for, as date text.
  std::string today;
};

// Writes {"year":{...},"plans":[...],"today":"..."}.
void write_json(JsonWriter& out, const FeeSetup& setup) {
  out.begin_object().key("year");
  // Qualified so the call names the Year overload in quorva rather than this file's own
  // write_json.
  quorva::write_json(out, setup.year);
  write_list(out.key("plans"), setup.plans).field("today", setup.today).end_object();
}

// Written as JSON while the lock is held: the year's payments go into the answer as they are read.
std::expected<std::string, AppError> fees_page(AppState& state, std::optional<std::int64_t> year_id) {
  // The user is kept, unlike in the other commands, because their role decides which totals are
  // shown.
  const OfficeUser user = TRY(require_signed_in(state));
  // The database stays locked until the function returns, so the fee rows, totals and streamed
  // payments all come from one unchanged state.
  auto db = state.db.lock();
  const Date today = today_date();
  ShownYear shown = TRY(fee_year(**db, year_id, today));
  FeesPage page;
  page.year = std::move(shown.year);
  page.today = date_text(today);
  page.read_only = shown.read_only;
  page.students = TRY(year_fee_rows(**db, page.year.id, today));
  page.totals = TRY(fee_totals(**db, page.year.id, page.students, today));
  // Only an owner sees the year's collected total and the overdue amount; every other role gets 0
  // for both, while the rest of the totals stay as computed.
  if (user.role != AccessRole::Owner) page.totals.collected_year = page.totals.overdue_amount = 0;
  page.years = TRY(list_years(**db));
  // The count is used only to size the writer's buffer; cancelled payments are counted too, since
  // they are listed as well.
  const std::int64_t payments = TRY(count_year_payments(**db, page.year.id));
  // Room for the whole answer at once: a fee row and a payment each write about 300 bytes.
  JsonWriter out(static_cast<std::size_t>(page.students.size() + static_cast<std::size_t>(payments)) * 320);
  // The payments are read inside the writer's callback, which returns nothing, so a read error is
  // kept here and only acted on once the page has been written.
  std::expected<void, DbError> read;
  write_json(out, page, [&](JsonWriter& list) {
    read =
        each_year_payment(**db, page.year.id, [&](const PaymentView& payment) { write_json(list, payment); });
  });
  // On a failed read the partly written JSON is dropped and the error is returned instead.
  TRY(read);
  // The page is already JSON text, so fees_page_cmd returns it as it is, without to_json.
  return out.take();
}

// Resolves the year exactly as the Fees page does; whether that year is read-only plays no part in
// the detail.
std::expected<FeeDetail, AppError> fee_detail(AppState& state, std::int64_t student_id,
                                              std::optional<std::int64_t> year_id) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  const ShownYear shown = TRY(fee_year(**db, year_id, today));
  return fee_detail_of(**db, student_id, shown.year.id, today);
}

// A payment always goes into the current year, never into a past year chosen on the page; the
// signed-in user is recorded as the one who took it.
std::expected<Receipt, AppError> payment_take(AppState& state, const PaymentInput& input) {
  const OfficeUser user = TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  return take_payment_receipt(**db, year.id, input, user.id, today);
}

// The receipt's figures are worked out against today's date, so the same receipt can show a
// different balance on a later day.
std::expected<Receipt, AppError> receipt_get(AppState& state, std::int64_t id) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return receipt_of(**db, id, today_date());
}

// Only an owner may cancel; the text names the action that was refused to anyone else.
std::expected<void, AppError> payment_cancel(AppState& state, std::int64_t id, std::string_view reason) {
  const OfficeUser owner = TRY(require_owner(state, "cancel a payment"));
  auto db = state.db.lock();
  return cancel_payment(**db, id, reason, owner.id);
}

std::expected<FeeSetup, AppError> fee_setup(AppState& state) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  const Date today = today_date();
  Year year = TRY(current_year(**db, today));
  std::vector<Plan> plans = TRY(list_plans(**db, year.id));
  return FeeSetup{std::move(year), std::move(plans), date_text(today)};
}

// yearId may be left out, which shows the current year.
CallResult fees_page_cmd(Call& call) {
  auto year_id = TRY(call.opt_integer("yearId"));
  return TRY(fees_page(call.state(), year_id));
}

CallResult fee_detail_cmd(Call& call) {
  auto student_id = TRY(call.integer("studentId"));
  auto year_id = TRY(call.opt_integer("yearId"));
  return to_json(TRY(fee_detail(call.state(), student_id, year_id)));
}

CallResult payment_take_cmd(Call& call) {
  // The "payment" argument is read by decode_payment_input, so its first three fields are
  // required.
  auto input = TRY(call.record("payment", decode_payment_input));
  return to_json(TRY(payment_take(call.state(), input)));
}

CallResult receipt_get_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  return to_json(TRY(receipt_get(call.state(), id)));
}

CallResult payment_cancel_cmd(Call& call) {
  auto id = TRY(call.integer("id"));
  auto reason = TRY(call.text("reason"));
  TRY(payment_cancel(call.state(), id, reason));
  // A cancellation answers with no value, only success or the error.
  return no_result();
}

CallResult fee_setup_cmd(Call& call) {
  return to_json(TRY(fee_setup(call.state())));
}

// The dispatcher matches a call against these names exactly, so each one must match the name the
// interface sends.
const CommandRow kFeesCommands[] = {
    {"fees_page", fees_page_cmd},           {"fee_detail", fee_detail_cmd},
    {"payment_take", payment_take_cmd},     {"receipt_get", receipt_get_cmd},
    {"payment_cancel", payment_cancel_cmd}, {"fee_setup", fee_setup_cmd},
};

}  // namespace

// A span over the static array, valid for the whole program.
std::span<const CommandRow> fees_commands() {
  return kFeesCommands;
}

}  // namespace quorva::commands
