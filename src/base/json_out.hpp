#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Results written straight into one buffer as compact JSON: keys in the record's own order, every
// key always present, absent values as null, only " \ and control characters escaped.
namespace quorva {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }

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

// Appends text as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);
// True when the text can't go between quotes as it is.
bool needs_json_escape(std::string_view text);

}  // namespace quorva
