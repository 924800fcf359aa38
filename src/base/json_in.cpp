#include "base/json_in.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "base/text.hpp"

namespace quorva::json_in {
namespace {

// No argument nests more than a few levels. A payload of nothing but brackets would otherwise cost
// tens of bytes of memory per byte sent, and a long wait before its refusal.
constexpr std::size_t kDeepestNesting = 100;
constexpr std::string_view kTooDeep = "the value is nested more than 100 levels deep";

// What the reader's own message says when a text inside the payload is broken, and the reason the
// caller is given. A JavaScript string may hold half of a surrogate pair, which JSON.stringify writes
// as a lone \ud83d.
struct BrokenText {
  std::string_view reader_says;
  std::string_view reason;
};
constexpr BrokenText kBrokenTexts[] = {
    {"invalid string: surrogate U+", "the text holds a lone surrogate (a broken emoji or special character)"},
    {"invalid string: ill-formed UTF-8", "the text is not valid UTF-8"},
};

std::optional<std::string_view> broken_text_reason(std::string_view reader_message) {
  for (const BrokenText& broken : kBrokenTexts)
    if (reader_message.find(broken.reader_says) != std::string_view::npos) return broken.reason;
  return std::nullopt;
}

// The closing quote of the string literal whose content starts at start, or npos. Two fast searches
// for the usual text without escapes; each part of the text is searched once, however many escapes.
std::size_t literal_end(std::string_view text, std::size_t start) {
  std::size_t quote = text.find('"', start);
  for (std::size_t at = start; quote != std::string_view::npos;) {
    const std::size_t backslash = text.substr(0, quote).find('\\', at);
    if (backslash == std::string_view::npos) return quote;
    at = backslash + 2;                          // past the escaped character
    if (at > quote) quote = text.find('"', at);  // that quote was escaped
  }
  return std::string_view::npos;
}

// A top-level member name as the caller wrote it, from the reader's position just past the character it
// stopped at and the part of the name it had read: escapes as written, cut where the name is too long.
std::string key_as_sent(std::string_view text, std::size_t position, std::string_view read) {
  const std::size_t quote = position >= read.size() ? position - read.size() : text.size();
  std::string_view key = read.substr(std::min<std::size_t>(1, read.size()));
  if (quote < text.size() && text[quote] == '"') {
    const std::size_t end = literal_end(text, quote + 1);
    key = text.substr(quote + 1, end == std::string_view::npos ? std::string_view::npos : end - quote - 1);
  }
  return short_text(valid_utf8(key));
}

// Builds the DOM like the library's own parser, but remembers a repeated member name instead of
// silently keeping only the last value, stops at a depth no argument needs, and notes which
// top-level member was open when it gave up.
class DomBuilder : public nlohmann::json_sax<Json> {
 public:
  DomBuilder(Json& root, std::string_view text) : root_(root), text_(text) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    auto& members = stack_.back()->get_ref<Json::object_t&>();
    if (!members.repeated && members.contains(name)) members.repeated = name;
    if (stack_.size() == 1) open_member_ = name;
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string& read,
                   const nlohmann::detail::exception& error) override {
    const auto reason = broken_text_reason(error.what());
    if (!reason) return false;
    if (open_member_) {
      broken_ = BrokenMember{*open_member_, std::string(*reason)};
    } else if (stack_.size() == 1 &&
               std::string_view(error.what()).find(kInAName) != std::string_view::npos) {
      broken_ = BrokenMember{key_as_sent(text_, position, read), std::string(*reason)};
    }
    return false;
  }

  const std::optional<BrokenMember>& broken() const { return broken_; }

 private:
  bool put(Json v) {
    place(std::move(v));
    member_done();
    return true;
  }
  bool open(Json container) {
    if (stack_.size() == kDeepestNesting) {
      if (open_member_) broken_ = BrokenMember{*open_member_, std::string(kTooDeep)};
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    member_done();
    return true;
  }
  // A value just ended; at the top level of the payload that ends the member.
  void member_done() {
    if (stack_.size() == 1) open_member_.reset();
  }
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  // What the reader's message says when the text it stopped in is a member name.
  static constexpr std::string_view kInAName = "while parsing object key";

  Json& root_;
  std::string_view text_;
  std::vector<Json*> stack_;
  std::string key_;
  std::optional<std::string> open_member_;
  std::optional<BrokenMember> broken_;
};

// Long texts that need no unescaping (a file sent as a data URL runs to a hundred megabytes) are lifted
// out before the reader sees the payload and put back into the tree after it: the reader goes through
// a text one character at a time, far slower than one copy. Only values of printable ASCII without a
// backslash qualify, so what the reader would have made of them is exactly their bytes.
constexpr std::size_t kLongText = 64 * 1024;
constexpr std::string_view kStandIn = "\\u0000quorva-long-text:";  // as written in the payload
constexpr std::string_view kStandInValue = std::string_view("\0quorva-long-text:", 18);  // as read
static_assert(kStandInValue.back() == ':');

struct LongTexts {
  std::string shortened;                   // the payload with a stand-in for each long text
  std::vector<std::string_view> contents;  // each long text, where the payload holds it
};

bool printable_ascii_unescaped_bytes(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e && c != '\\'; });
}

// Eight bytes at a time: whether any byte of the word is zero, below n or above n (n at most 127).
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t any_zero_byte(std::uint64_t w) {
  return (w - kEachByte) & ~w & kHighBits;
}
constexpr std::uint64_t any_byte_below(std::uint64_t w, std::uint8_t n) {
  return (w - kEachByte * n) & ~w & kHighBits;
}
constexpr std::uint64_t any_byte_above(std::uint64_t w, std::uint8_t n) {
  return ((w + kEachByte * (127 - n)) | w) & kHighBits;
}

// A long text is checked a word at a time, without a branch inside each block: three times faster than
// a byte at a time over a hundred megabytes.
bool printable_ascii_unescaped(std::string_view text) {
  constexpr std::size_t kBlock = 1024;
  std::size_t at = 0;
  for (; text.size() - at >= kBlock; at += kBlock) {
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i < kBlock; i += sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at + i, sizeof word);
      bad |=
          any_byte_below(word, 0x20) | any_byte_above(word, 0x7e) | any_zero_byte(word ^ (kEachByte * '\\'));
    }
    if (bad != 0) return false;
  }
  return printable_ascii_unescaped_bytes(text.substr(at));
}

std::size_t after_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
    ++at;
  return at;
}

std::optional<LongTexts> lift_long_texts(std::string_view text) {
  if (text.size() < kLongText) return std::nullopt;
  LongTexts lifted;
  std::size_t copied = 0;
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;) {
    const std::size_t start = quote + 1;
    const std::size_t end = literal_end(text, start);
    if (end == std::string_view::npos) break;
    const std::string_view content = text.substr(start, end - start);
    const std::size_t next = after_spaces(text, end + 1);
    const bool is_key = next < text.size() && text[next] == ':';
    if (!is_key && content.size() >= kLongText && printable_ascii_unescaped(content)) {
      lifted.shortened.append(text, copied, start - copied);
      lifted.shortened.append(kStandIn).append(std::to_string(lifted.contents.size()));
      lifted.contents.push_back(content);
      copied = end;
    }
    quote = text.find('"', end + 1);
  }
  if (lifted.contents.empty()) return std::nullopt;
  lifted.shortened.append(text, copied);
  return lifted;
}

// The index of a stand-in text, else nothing.
std::optional<std::size_t> stand_in_index(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kStandInValue)) return std::nullopt;
  text.remove_prefix(kStandInValue.size());
  std::size_t index = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return index;
}

void collect_stand_ins(Json& value, std::vector<Json*>& found) {
  if (stand_in_index(value)) found.push_back(&value);
  if (value.is_object() || value.is_array())
    for (Json& member : value)
      collect_stand_ins(member, found);
}

// Where the long texts go back: into the tree, or (top-level members) beside it as views.
enum class LongTextsTo { Tree, Views };

// Puts each long text back in place of its stand-in. False when the tree does not hold each stand-in
// exactly once (the caller sent one of its own, or the reader gave up before reaching one): the
// payload must then be read as it came.
bool put_back_long_texts(Payload& payload, const std::vector<std::string_view>& contents, LongTextsTo to) {
  std::vector<Json*> found;
  collect_stand_ins(payload.root, found);
  if (found.size() != contents.size()) return false;
  std::vector<bool> seen(contents.size());
  for (const Json* value : found) {
    const std::size_t index = *stand_in_index(*value);
    if (index >= contents.size() || seen[index]) return false;
    seen[index] = true;
  }
  std::set<const Json*> viewed;
  if (to == LongTextsTo::Views && payload.root.is_object()) {
    for (auto& [key, value] : payload.root.get_ref<Json::object_t&>()) {
      if (auto index = stand_in_index(value)) {
        payload.long_texts.emplace(key, contents[*index]);
        viewed.insert(&value);
      }
    }
  }
  for (Json* value : found)
    if (!viewed.contains(value)) *value = std::string(contents[*stand_in_index(*value)]);
  return true;
}

Payload read_payload(std::string_view text) {
  Payload payload;
  DomBuilder builder(payload.root, text);
  bool read = false;
  try {
    read = Json::sax_parse(text, &builder);
  } catch (const nlohmann::detail::exception&) {
    read = false;
  }
  if (read) return payload;
  payload.broken = builder.broken();
  if (payload.broken && payload.root.is_object())
    payload.root.erase(payload.broken->key);
  else
    payload.root = nullptr;
  return payload;
}

}  // namespace

std::string short_text(std::string_view text) {
  constexpr std::size_t kMax = 40;
  if (text.size() <= kMax) return std::string(text);
  return std::string(whole_chars_prefix(text, kMax)) + "…";
}

Payload parse_payload(std::string_view text) {
  if (std::optional<LongTexts> lifted = lift_long_texts(text)) {
    Payload payload = read_payload(lifted->shortened);
    if (put_back_long_texts(payload, lifted->contents, LongTextsTo::Tree)) return payload;
  }
  return read_payload(text);
}

Payload parse_arguments(std::string_view text) {
  if (std::optional<LongTexts> lifted = lift_long_texts(text)) {
    Payload payload = read_payload(lifted->shortened);
    if (put_back_long_texts(payload, lifted->contents, LongTextsTo::Views)) return payload;
  }
  return read_payload(text);
}

std::optional<std::string> duplicate_key(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  return object.get_ref<const Json::object_t&>().repeated;
}

}  // namespace quorva::json_in
