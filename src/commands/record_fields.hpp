#pragma once
#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/args.hpp"

// Reading a record argument from a table of its fields. The people records take a default for every
// absent key, ignore keys they do not have, refuse a key given twice, and are also accepted as an
// array of their values in declared order.
namespace quorva::args {

// One member of a record: its key and how its value is read into the record.
template <class Record>
struct Field {
  std::string_view key;
  std::expected<void, Reason> (*read)(const Json& value, Record& record);
};

// A field reader: stores what Decode gives into the member Pick.
template <auto Pick, auto Decode, class Record>
std::expected<void, Reason> into(const Json& value, Record& record) {
  record.*Pick = TRY(Decode(value));
  return {};
}

// The record from an object or an array; absent members keep the record's defaults.
template <class Record>
std::expected<Record, Reason> decode_fields(const Json& value, std::string_view record_name,
                                            std::span<const Field<Record>> fields) {
  Record record;
  if (value.is_array()) {
    if (value.size() > fields.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with at most {} elements",
                                         value.size(), record_name, fields.size()));
    for (std::size_t i = 0; i < value.size(); ++i)
      TRY(fields[i].read(value[i], record));
    return record;
  }
  TRY(require_record(value, record_name));
  TRY(refuse_duplicates(value));
  for (const Field<Record>& field : fields) {
    auto it = value.find(field.key);
    if (it != value.end()) TRY(field.read(*it, record));
  }
  return record;
}

// The record from an object that has every member (others ignored) or an array of all its values.
template <class Record>
std::expected<Record, Reason> decode_all_fields(const Json& value, std::string_view record_name,
                                                std::span<const Field<Record>> fields) {
  if (value.is_array() && value.size() < fields.size())
    return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                       record_name, fields.size()));
  auto record = TRY(decode_fields<Record>(value, record_name, fields));
  if (value.is_object()) {
    for (const Field<Record>& field : fields)
      if (!value.contains(field.key)) return std::unexpected(fmt::format("missing field `{}`", field.key));
  }
  return record;
}

// A reader for an optional member: null is no value, anything else is read by decode.
template <class Decode>
auto or_null(const Json& value, Decode decode)
    -> std::expected<std::optional<typename std::invoke_result_t<Decode, const Json&>::value_type>, Reason> {
  using T = typename std::invoke_result_t<Decode, const Json&>::value_type;
  if (value.is_null()) return std::optional<T>{};
  return std::optional<T>(TRY(decode(value)));
}

// A reader for a list: an array whose every item decode reads.
template <class Decode>
auto list_of(const Json& value, Decode decode)
    -> std::expected<std::vector<typename std::invoke_result_t<Decode, const Json&>::value_type>, Reason> {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<typename std::invoke_result_t<Decode, const Json&>::value_type> list;
  list.reserve(value.size());
  for (const Json& item : value)
    list.push_back(TRY(decode(item)));
  return list;
}

// Value readers for optional members (null is no value) and lists.
std::expected<std::optional<std::int64_t>, Reason> integer_or_null(const Json& value);
std::expected<std::optional<std::string>, Reason> text_or_null(const Json& value);
std::expected<std::optional<bool>, Reason> flag_or_null(const Json& value);
std::expected<std::vector<std::int64_t>, Reason> integer_list(const Json& value);
std::expected<std::vector<std::string>, Reason> text_list(const Json& value);

}  // namespace quorva::args
