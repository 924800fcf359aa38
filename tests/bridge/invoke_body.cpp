#include "bridge/invoke_body.hpp"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace quorva::bridge {
namespace {

// Walks the members of one JSON object and gives each value's text unread. Nesting is counted, never
// recursed into, so no depth of arguments can exhaust the stack.
class MemberScanner {
 public:
  explicit MemberScanner(std::string_view text) : text_(text) {}

  // Each member as (its key's text, its value's text); nothing when the text is not one object.
  std::optional<std::vector<std::pair<std::string_view, std::string_view>>> members() {
    std::vector<std::pair<std::string_view, std::string_view>> found;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (take('}')) return at_end() ? std::optional(found) : std::nullopt;
    for (;;) {
      const std::size_t key_start = at_;
      if (peek() != '"' || !skip_string()) return std::nullopt;
      const std::string_view key = text_.substr(key_start, at_ - key_start);
      skip_space();
      if (!take(':')) return std::nullopt;
      skip_space();
      const std::size_t value_start = at_;
      if (!skip_value()) return std::nullopt;
      found.emplace_back(key, text_.substr(value_start, at_ - value_start));
      skip_space();
      if (take('}')) return at_end() ? std::optional(found) : std::nullopt;
      if (!take(',')) return std::nullopt;
      skip_space();
    }
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool at_end() {
    skip_space();
    return at_ == text_.size();
  }
  // From an opening quote to just past its closing quote.
  bool skip_string() {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') ++at_;
    }
    return false;
  }
  bool skip_value() {
    const char first = peek();
    if (first == '"') return skip_string();
    if (first == '{' || first == '[') return skip_nested();
    const std::size_t start = at_;
    while (at_ < text_.size() && std::string_view(",}] \t\n\r").find(text_[at_]) == std::string_view::npos)
      ++at_;
    return at_ > start;
  }
  bool skip_nested() {
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A key or the name: one JSON string, escapes read.
std::optional<std::string> string_of(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_string()) return std::nullopt;
  return json.get<std::string>();
}

}  // namespace

std::optional<InvokeCall> read_invoke(std::string_view body) {
  auto members = MemberScanner(body).members();
  if (!members) return std::nullopt;
  std::optional<std::string> name;
  std::string payload = "{}";
  // As in a parsed object, a key given twice keeps its last value.
  for (const auto& [key_text, value] : *members) {
    const auto key = string_of(key_text);
    if (key == "cmd") name = string_of(value);
    if (key == "args") payload = value;
  }
  if (!name) return std::nullopt;
  return InvokeCall{std::move(*name), std::move(payload)};
}

}  // namespace quorva::bridge
