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

std::expected<std::vector<Template>, args::Reason> template_list(const args::Json& value) {
  if (!value.is_array()) return std::unexpected(args::invalid_type(value, "a sequence"));
  std::vector<Template> templates;
  templates.reserve(value.size());
  for (const args::Json& item : value)
    templates.push_back(TRY(decode_template(item)));
  return templates;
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

// The longest texts an opening may hold to be written on the stack; the rest of that buffer takes the
// keys (53 bytes), two numbers, the quotes and nulls.
constexpr std::size_t kShortTexts = 256;

// The fields of an opening in their order, each key with its value.
template <class Text, class Number>
void write_fields(const SentView& sent, Text text, Number number) {
  text(R"({"kind":)", sent.kind);
  number(R"(,"studentId":)", sent.student_id);
  number(R"(,"batchId":)", sent.batch_id);
  text(R"(,"date":)", sent.date);
  text(R"(,"at":)", sent.at);
  text(R"(,"by":)", sent.by);
}

// Any opening, each text escaped as it needs.
void append_any_json(std::string& json, const SentView& sent) {
  const auto text = [&](std::string_view key, std::optional<std::string_view> value) {
    json += key;
    if (value)
      append_json_string(json, *value);
    else
      json += "null";
  };
  const auto number = [&](std::string_view key, std::optional<std::int64_t> value) {
    json += key;
    if (!value) {
      json += "null";
      return;
    }
    char digits[24];
    json.append(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr);
  };
  write_fields(sent, text, number);
  json += '}';
}

// An opening whose texts are short and need no escape, as nearly all are, gathered on the stack and
// appended in one piece; false for any other.
bool append_plain_json(std::string& json, const SentView& sent) {
  const std::string_view texts[] = {sent.kind, sent.date.value_or(""), sent.at, sent.by.value_or("")};
  std::size_t length = 0;
  for (const std::string_view text : texts) {
    length += text.size();
    if (length > kShortTexts || needs_json_escape(text)) return false;
  }
  char row[kShortTexts + 160];
  char* end = row;
  const auto put = [&end](std::string_view piece) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  };
  const auto text = [&](std::string_view key, std::optional<std::string_view> value) {
    put(key);
    if (!value) return put("null");
    *end++ = '"';
    put(*value);
    *end++ = '"';
  };
  const auto number = [&](std::string_view key, std::optional<std::int64_t> value) {
    put(key);
    if (!value) return put("null");
    end = std::to_chars(end, end + 24, *value).ptr;
  };
  write_fields(sent, text, number);
  *end++ = '}';
  json.append(row, static_cast<std::size_t>(end - row));
  return true;
}

}  // namespace

void append_json(std::string& json, const SentView& sent) {
  if (!append_plain_json(json, sent)) append_any_json(json, sent);
}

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
