#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Results written straight into one buffer as compact JSON: keys in the record's own order, every
// key always present, absent values as null, only " \ and control characters escaped.
namespace quorva {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }
  // With room for an answer known to be long.
  explicit JsonWriter(std::size_t room) { out_.reserve(room); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's key; a comma goes first unless it is the object's first member.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();
  template <class T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }
  // Copies a finished JSON text in as one value.
  JsonWriter& raw(std::string_view json);
  // One flat record as its value, written as append_json_record writes it.
  template <class Fields>
  JsonWriter& record(const Fields& fields);

  // key(name) then value(v).
  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

 private:
  void put(char c);
  void before_value();
  std::string out_;
  bool need_comma_ = false;
};

// The items as an array, each written by the write_json that argument-dependent lookup finds for it,
// so that overload is declared in its type's namespace.
template <class Items>
JsonWriter& write_list(JsonWriter& out, const Items& items) {
  out.begin_array();
  for (const auto& item : items)
    write_json(out, item);
  return out.end_array();
}

// Appends text as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);
// True when the text can't go between quotes as it is.
bool needs_json_escape(std::string_view text);

// Appends one flat record as a JSON object, for lists of thousands written while their rows are read.
// fields(record) names each member in order through record.text(key, value), record.number(key, value)
// and record.flag(key, value), the key with its punctuation (R"({"id":)" first, R"(,"name":)" after),
// an absent value written null. A record whose texts are short and need no escape, as nearly all are,
// is gathered on the stack and appended in one piece.
template <class Fields>
void append_json_record(std::string& json, const Fields& fields);

namespace json_record {

constexpr std::size_t kStackRecord = 1024;
constexpr std::size_t kNumberRoom = 20;

// Writes a record into a buffer on the stack while its texts need no escape and it fits; ok turns
// false at the first that doesn't, and the record is then written again by Escaped.
struct OnStack {
  char* end;
  const char* last;
  bool ok = true;
  bool room(std::size_t n) {
    ok = ok && static_cast<std::size_t>(last - end) >= n;
    return ok;
  }
  void put(std::string_view piece) {
    std::memcpy(end, piece.data(), piece.size());
    end += piece.size();
  }
  void text(std::string_view key, std::optional<std::string_view> value) {
    if (!room(key.size() + (value ? value->size() + 2 : 4))) return;
    put(key);
    if (!value) return put("null");
    if (needs_json_escape(*value)) {
      ok = false;
      return;
    }
    *end++ = '"';
    put(*value);
    *end++ = '"';
  }
  void number(std::string_view key, std::optional<std::int64_t> value) {
    if (!room(key.size() + kNumberRoom)) return;
    put(key);
    if (!value) return put("null");
    end = std::to_chars(end, end + kNumberRoom, *value).ptr;
  }
  void flag(std::string_view key, bool value) {
    if (!room(key.size() + 5)) return;
    put(key);
    put(value ? "true" : "false");
  }
};

// Writes any record, each text escaped as it needs.
struct Escaped {
  std::string& json;
  void text(std::string_view key, std::optional<std::string_view> value) {
    json += key;
    if (value)
      append_json_string(json, *value);
    else
      json += "null";
  }
  void number(std::string_view key, std::optional<std::int64_t> value) {
    json += key;
    if (!value) {
      json += "null";
      return;
    }
    char digits[kNumberRoom];
    json.append(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr);
  }
  void flag(std::string_view key, bool value) {
    json += key;
    json += value ? "true" : "false";
  }
};

}  // namespace json_record

template <class Fields>
JsonWriter& JsonWriter::record(const Fields& fields) {
  before_value();
  append_json_record(out_, fields);
  return *this;
}

template <class Fields>
void append_json_record(std::string& json, const Fields& fields) {
  char record[json_record::kStackRecord];
  json_record::OnStack on_stack{record, record + sizeof record - 1};  // room for the closing brace
  fields(on_stack);
  if (on_stack.ok) {
    *on_stack.end++ = '}';
    json.append(record, static_cast<std::size_t>(on_stack.end - record));
    return;
  }
  json_record::Escaped escaped{json};
  fields(escaped);
  json += '}';
}

}  // namespace quorva
