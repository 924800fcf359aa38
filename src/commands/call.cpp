/*
 * Runs one command wrapper against a call and turns its outcome into the page's answer.
 * run_command parses the payload and builds a Call over it; answer_of then maps success to Ok, a
 * Refusal to a refused JSON string, and an AppError to its JSON object. Call reads arguments
 * lazily: find locates a member and refuses it when the payload reported a broken member. Long
 * texts kept outside the JSON tree are served as a view or as a copy cached for the call.
 */
#include "commands/call.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace quorva::commands {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

CommandAnswer answer_of(CallResult result) {
  if (result) return {CommandAnswer::Kind::Ok, std::move(*result)};
  // A Refusal is passed through refused, so its text reaches the page as valid UTF-8.
  if (auto* refusal = std::get_if<Refusal>(&result.error().value)) return refused(refusal->text);
  return {CommandAnswer::Kind::Err, std::get<AppError>(result.error().value).to_json()};
}

}  // namespace

// A refusal may quote what the caller sent or what a library said; the page gets valid UTF-8.
CommandAnswer refused(std::string_view text) {
  return {CommandAnswer::Kind::Refused, json_string(valid_utf8(text))};
}

std::expected<const args::Json*, Refusal> Call::find(std::string_view key) const {
  const args::Json& root = payload_.root;
  const args::Json* member = nullptr;
  if (root.is_object()) {
    auto it = root.find(key);
    if (it != root.end()) member = &*it;
  }
  // With a broken payload, its own broken key and any key not found are both refused, while a key
  // found in the tree is still served.
  if (const auto& broken = payload_.broken; broken && (member == nullptr || key == broken->key))
    return std::unexpected(refuse(broken->key, broken->reason));
  // A long text left in the payload's text is copied into the tree only for a reader that needs it there.
  if (auto long_text = payload_.long_texts.find(key);
      member != nullptr && long_text != payload_.long_texts.end()) {
    // try_emplace copies a long text only on the first read of its key. Later reads return the
    // same cached value, whose address stays valid because std::map does not move its nodes.
    auto [copy, made] = copied_.try_emplace(std::string(key));
    if (made) copy->second = std::string(long_text->second);
    return &copy->second;
  }
  return member;
}

std::expected<std::string_view, Refusal> Call::text_view(std::string_view key) const {
  const args::Json* member = nullptr;
  // A long text is viewed in place without going through find, unless it is under the broken key.
  if (auto long_text = payload_.long_texts.find(key); long_text != payload_.long_texts.end()) {
    if (const auto& broken = payload_.broken; !broken || key != broken->key) return long_text->second;
  }
  member = TRY(find(key));
  if (member == nullptr) return std::unexpected(refuse(key, missing(key)));
  if (!member->is_string()) return std::unexpected(refuse(key, args::invalid_type(*member, "a string")));
  return std::string_view(member->get_ref<const std::string&>());
}

std::string Call::missing(std::string_view key) const {
  return fmt::format("command {} missing required key {}", call_.name, key);
}

Refusal Call::refuse(std::string_view key, std::string_view reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason)};
}

CommandAnswer run_command(const CommandRow& row, const CommandCall& call, std::shared_ptr<AppState> state) {
  try {
    // payload is a local that lives through the whole wrapper run, because Call keeps only a
    // reference to it.
    const args::Payload payload = args::parse_arguments(call.payload);
    Call context(call, std::move(state), payload);
    return answer_of(row.run(context));
  } catch (const std::exception& error) {
    return refused(fmt::format("command `{}` failed: {}", call.name, error.what()));
  } catch (...) {
    return refused(fmt::format("command `{}` failed", call.name));
  }
}

}  // namespace quorva::commands
