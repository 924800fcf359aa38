// The WhatsApp commands: whatsapp_setup, whatsapp_save, whatsapp_open and whatsapp_sent.
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "commands/records.hpp"
#include "messages/whatsapp_records.hpp"
#include "platform/platform.hpp"

namespace quorva::commands {
namespace {

constexpr std::string_view kNotOpened =
    "WhatsApp Desktop didn't open. Install WhatsApp from the Microsoft Store on this PC and log in with the "
    "centre's WhatsApp number, then try again.";

std::expected<Setup, AppError> whatsapp_setup(AppState& state) {
  TRY(require_signed_in(state));
  auto db = state.db.lock();
  return TRY(whatsapp::load_setup(**db));
}

std::expected<Setup, AppError> whatsapp_save(AppState& state, const Setup& setup) {
  TRY(require_owner(state, "change the WhatsApp messages"));
  auto db = state.db.lock();
  return whatsapp::save_setup(**db, setup);
}

std::expected<OpenedMessage, AppError> whatsapp_open(AppState& state, platform::Platform& platform,
                                                     const MessageInput& input) {
  TRY(require_signed_in(state));
  // The lookup starts a program and takes a while, so it runs before the lock; its answer counts
  // only after the message is built, so the failures keep their order.
  const bool installed = platform.has_url_handler("whatsapp");
  auto db = state.db.lock();
  const Date today = today_date();
  const Year year = TRY(current_year(**db, today));
  const WhatsAppMessage message = TRY(build_message(**db, year.id, input, today));
  if (!installed || !platform.shell_open(message.link))
    return std::unexpected(AppError::failed(std::string(kNotOpened)));
  return OpenedMessage{TRY(record_sent(**db, input, message.lang)), message.lang};
}

// The list is written as JSON while its rows are read: a day long past lists thousands of fee reminders.
std::expected<std::string, AppError> whatsapp_sent(AppState& state, const std::optional<std::string>& date) {
  TRY(require_signed_in(state));
  std::optional<Date> day = date ? read_date(trim_white(*date)) : today_date();
  if (!day) return std::unexpected(AppError::failed("Pick a date."));
  auto db = state.db.lock();
  std::string json = "[";
  TRY(each_sent_message(**db, *day, [&](const SentView& sent) {
    if (json.size() > 1) json += ',';
    append_json(json, sent);
  }));
  json += ']';
  return json;
}

CallResult whatsapp_setup_cmd(Call& call) {
  return to_json(TRY(whatsapp_setup(call.state())));
}

CallResult whatsapp_save_cmd(Call& call) {
  auto setup = TRY(call.record("setup", decode_setup));
  return to_json(TRY(whatsapp_save(call.state(), setup)));
}

CallResult whatsapp_open_cmd(Call& call) {
  auto input = TRY(call.record("input", decode_message_input));
  return to_json(TRY(whatsapp_open(call.state(), call.app().platform(), input)));
}

CallResult whatsapp_sent_cmd(Call& call) {
  auto date = TRY(call.opt_text("date"));
  return TRY(whatsapp_sent(call.state(), date));
}

const CommandRow kWhatsappCommands[] = {
    {"whatsapp_setup", whatsapp_setup_cmd},
    {"whatsapp_save", whatsapp_save_cmd},
    {"whatsapp_open", whatsapp_open_cmd},
    {"whatsapp_sent", whatsapp_sent_cmd},
};

}  // namespace

std::span<const CommandRow> whatsapp_commands() {
  return kWhatsappCommands;
}

}  // namespace quorva::commands
