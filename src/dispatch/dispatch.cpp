/*
 * Routes a named command call. command_dispatcher finds the row by name, then refuses when the app
 * state has not been handed over, answers with a restore failure when a restart is pending, and
 * otherwise runs the command. answer_call turns an unknown name into a refusal. answer_envelope
 * wraps any answer as a one-key JSON object.
 */
#include "dispatch/dispatch.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <unordered_map>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "dispatch/table.hpp"

namespace quorva {
namespace {

using commands::CommandRow;
using commands::refused;

// Names outside this length range are refused before the map look-up.
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 18;

const CommandRow* find_command(std::string_view name) {
  // Built from command_table on the first call and kept for the life of the process.
  static const auto* by_name = [] {
    auto* map = new std::unordered_map<std::string_view, const CommandRow*>();
    for (const CommandRow& row : commands::command_table())
      map->emplace(row.name, &row);
    return map;
  }();
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  auto it = by_name->find(name);
  return it == by_name->end() ? nullptr : it->second;
}

// The failure a restore left behind, marked so that the page, also after a reload, heads it as the
// restore's: Quorva did start.
std::string restore_failure_json(std::string message) {
  nlohmann::json error = nlohmann::json::parse(AppError::failed(std::move(message)).to_json());
  error["restoreFailed"] = true;
  // Compact output; invalid UTF-8 in the message is replaced rather than making dump throw.
  return error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<CommandAnswer> command_dispatcher(const CommandCall& call) {
  const CommandRow* row = find_command(call.name);
  // A nullopt here means only that the name is unknown.
  if (row == nullptr) return std::nullopt;
  std::shared_ptr<AppState> state = call.app != nullptr ? call.app->state() : nullptr;
  if (!state)
    return refused(
        fmt::format("invalid args `state` for command `{}`: the application state has not been handed "
                    "over yet",
                    call.name));
  // On the empty database a failed restore left, every command would fail with "no such table".
  if (auto why = *state->restart_needed.lock())
    return CommandAnswer{CommandAnswer::Kind::Err, restore_failure_json(std::move(*why))};
  return commands::run_command(*row, call, std::move(state));
}

CommandAnswer answer_call(const CommandCall& call) {
  if (auto answer = command_dispatcher(call)) return std::move(*answer);
  return refused(fmt::format("Command {} not found", call.name));
}

std::string answer_envelope(const CommandAnswer& answer) {
  // Indexed by the kind's integer value, so kKeys must keep the order of CommandAnswer::Kind's
  // members.
  static constexpr std::string_view kKeys[] = {"ok", "err", "refused"};
  return fmt::format("{{\"{}\":{}}}", kKeys[static_cast<int>(answer.kind)], answer.json);
}

}  // namespace quorva
