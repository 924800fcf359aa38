#pragma once
#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "messages/sent_messages.hpp"
#include "messages/whatsapp.hpp"
#include "messages/whatsapp_message.hpp"

// How the WhatsApp records are written as JSON and read from command arguments.
namespace quorva {

void write_json(JsonWriter& out, const Template& t);
void write_json(JsonWriter& out, const Setup& setup);
void write_json(JsonWriter& out, const OpenedMessage& opened);
// An opening's JSON object appended to a text, written whole: a day long past lists thousands.
void append_json(std::string& json, const SentView& sent);
void write_json(JsonWriter& out, const SentMessage& sent);

// Every member must be there, the templates' too.
std::expected<Setup, args::Reason> decode_setup(const args::Json& value);
// Any member may be left out: kind "", studentId 0, the others null.
std::expected<MessageInput, args::Reason> decode_message_input(const args::Json& value);

}  // namespace quorva
