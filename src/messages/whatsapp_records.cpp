/*
 * Turns the WhatsApp records into JSON and reads them from command arguments. Each field table
 * pairs a JSON key with a struct member and the reader for it, and each decoder hands its table to
 * the args helpers. Setup is read with decode_all_fields, and so is each of its templates.
 * MessageInput is read with decode_fields. An opening is built as raw text by append_json in the
 * key order set by write_fields, and write_json for a SentMessage reuses that same text through
 * view_of.
 */
#include "messages/whatsapp_records.hpp"

#include <charconv>
#include <cstring>

#include "commands/record_fields.hpp"
#include "commands/records.hpp"

namespace quorva {
namespace {

using args::Field;
using args::into;

const Field<Template> kTemplateFields[] = {
    {"kind", into<&Template::kind, args::text, Template>},
    {"lang", into<&Template::lang, args::text, Template>},
    {"body", into<&Template::body, args::text, Template>},
};

std::expected<Template, args::Reason> decode_template(const args::Json& value) {
  return args::decode_all_fields<Template>(value, "Template", kTemplateFields);
}

// Each element is read by decode_template, so every template needs all three of its members, just
// as the Setup around it does.
std::expected<std::vector<Template>, args::Reason> template_list(const args::Json& value) {
  return args::list_of(value, decode_template);
}

const Field<Setup> kSetupFields[] = {
    {"defaultLang", into<&Setup::default_lang, args::text, Setup>},
    {"countryCode", into<&Setup::country_code, args::text, Setup>},
    {"templates", into<&Setup::templates, template_list, Setup>},
};

using MI = MessageInput;
const Field<MI> kMessageInputFields[] = {
    {"kind", into<&MI::kind, args::text, MI>},
    {"studentId", into<&MI::student_id, args::integer, MI>},
    {"batchId", into<&MI::batch_id, args::integer_or_null, MI>},
    {"date", into<&MI::date, args::text_or_null, MI>},
    {"lang", into<&MI::lang, args::text_or_null, MI>},
};

}  // namespace

void write_json(JsonWriter& out, const Template& t) {
  out.begin_object().field("kind", t.kind).field("lang", t.lang).field("body", t.body).end_object();
}

void write_json(JsonWriter& out, const Setup& setup) {
  out.begin_object().field("defaultLang", setup.default_lang).field("countryCode", setup.country_code);
  out.key("templates");
  write_json(out, setup.templates);
  out.end_object();
}

void write_json(JsonWriter& out, const OpenedMessage& opened) {
  out.begin_object().field("at", opened.at).field("lang", opened.lang).end_object();
}

namespace {

// The fields of an opening in their order, each key with its value.
template <class Record>
void write_fields(const SentView& sent, Record& record) {
  // Each prefix holds the separator before its key, and the first one holds the opening brace. The
  // order of these calls is therefore the order of the keys, and swapping two calls breaks the
  // JSON.
  record.text(R"({"kind":)", sent.kind);
  record.number(R"(,"studentId":)", sent.student_id);
  record.number(R"(,"batchId":)", sent.batch_id);
  record.text(R"(,"date":)", sent.date);
  record.text(R"(,"at":)", sent.at);
  record.text(R"(,"by":)", sent.by);
}

}  // namespace

void append_json(std::string& json, const SentView& sent) {
  append_json_record(json, [&](auto& record) { write_fields(sent, record); });
}

// Writes the text that append_json builds, unchanged, so a list of openings and a single opening
// come out in one form.
void write_json(JsonWriter& out, const SentMessage& sent) {
  std::string json;
  append_json(json, view_of(sent));
  out.raw(json);
}

std::expected<Setup, args::Reason> decode_setup(const args::Json& value) {
  return args::decode_all_fields<Setup>(value, "Setup", kSetupFields);
}

std::expected<MessageInput, args::Reason> decode_message_input(const args::Json& value) {
  return args::decode_fields<MI>(value, "MessageInput", kMessageInputFields);
}

}  // namespace quorva
