/*
 * Works out a class's name for the next academic year and a sort order for class names. next_class
 * first tries the whole-name table of higher-secondary names. Otherwise it bumps the first run of
 * digits and rewrites any ordinal suffix that follows to fit the new number. class_order sorts by
 * the number that all of a name's digits make, then by lower-cased text. Both rely on read_u32,
 * which refuses digit runs too large for 32 bits.
 */
#include "calendar/class_moves.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <tuple>

#include "base/text.hpp"

namespace quorva {
namespace {

// Given to names with no digits or with too many to fit, so they sort after every numbered class.
constexpr std::uint32_t kNoNumber = std::numeric_limits<std::uint32_t>::max();
// Classes past 11 leave: the centre teaches up to class 12.
constexpr std::uint32_t kLastClass = 12;

// The named classes of the Kerala higher-secondary years: the whole name is compared.
struct NamedClass {
  std::string_view name;
  std::optional<std::string_view> next;
};

// Looked up before any digit handling, so "+1" becomes "Plus Two" rather than "+2".
constexpr std::array<NamedClass, 8> kNamedClasses = {{
    {"+1", "Plus Two"},
    {"plus 1", "Plus Two"},
    {"plus one", "Plus Two"},
    {"xi", "XII"},
    {"+2", std::nullopt},
    {"plus 2", std::nullopt},
    {"plus two", std::nullopt},
    {"xii", std::nullopt},
}};

// Digits read as an unsigned 32-bit number; nothing when they don't fit.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Gives the suffix for n + 1, the number the class moves to. For example, n = 1 gives "nd" for 2nd
// and n = 9 gives "th" for 10th. Any n of 10 or more gives "th", so 11th and 12th never come out
// as 11st or 12nd.
std::string_view ordinal_suffix(std::uint32_t n) {
  if (n >= 10) return "th";
  switch ((n + 1) % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// Only the two characters right after the digits count, in any case; "1 st" with a space is not
// matched.
bool has_ordinal_suffix(std::string_view rest) {
  if (rest.size() < 2) return false;
  const std::string head = lower_ascii(rest.substr(0, 2));
  return head == "st" || head == "nd" || head == "rd" || head == "th";
}

// Joins every digit in the name, so "Class 1 Batch 2" gives 12.
std::uint32_t class_number(std::string_view name) {
  std::string digits;
  for (char c : name)
    if (is_ascii_digit(c)) digits += c;
  if (digits.empty()) return kNoNumber;
  return read_u32(digits).value_or(kNoNumber);
}

}  // namespace

std::optional<std::string> next_class(std::string_view class_name) {
  const std::string s = squash_spaces(class_name);
  const std::string lowered = lower_case(s);
  for (const NamedClass& named : kNamedClasses)
    if (lowered == named.name) return named.next ? std::optional<std::string>(*named.next) : std::nullopt;

  const std::size_t start = s.find_first_of("0123456789");
  // With no digits, the squashed name is returned unchanged as the same class.
  if (start == std::string::npos) return s;
  std::size_t end = start;
  while (end < s.size() && is_ascii_digit(s[end]))
    ++end;
  const auto n = read_u32(std::string_view(s).substr(start, end - start));
  // Class 12 and above, and digit runs too long for 32 bits, leave the centre.
  if (!n || *n >= kLastClass) return std::nullopt;

  std::string rest = s.substr(end);
  // The new suffix is always lower case, so "1ST Year" becomes "2nd Year".
  if (has_ordinal_suffix(rest)) rest.replace(0, 2, ordinal_suffix(*n));
  // The text around the number keeps its case and the squashed spacing; "Class 10 A" gives "Class
  // 11 A".
  return s.substr(0, start) + std::to_string(*n + 1) + rest;
}

// Ordering by number first puts "Class 9" before "Class 10". Names equal in both parts compare
// false in either order.
bool class_order(std::string_view a, std::string_view b) {
  // The lower-cased texts compare as UTF-8 bytes: std::string compares its chars as unsigned.
  return std::tuple(class_number(a), lower_case(a)) < std::tuple(class_number(b), lower_case(b));
}

}  // namespace quorva
