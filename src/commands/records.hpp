#pragma once
#include <optional>
#include <string>
#include <vector>

#include "base/json_out.hpp"

// How a command's answer writes a text, a list or a value that may be absent; each record type has a
// write_json overload of its own beside it.
namespace quorva {

inline void write_json(JsonWriter& out, const std::string& text) {
  out.value(text);
}
// A list as a JSON array of its records.
template <class T>
void write_json(JsonWriter& out, const std::vector<T>& list) {
  out.begin_array();
  for (const T& item : list)
    write_json(out, item);
  out.end_array();
}
template <class T>
void write_json(JsonWriter& out, const std::optional<T>& maybe) {
  if (maybe)
    write_json(out, *maybe);
  else
    out.null();
}

}  // namespace quorva
