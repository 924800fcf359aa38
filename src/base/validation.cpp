#include "base/validation.hpp"

#include <array>

#include "base/money.hpp"
#include "base/text.hpp"

namespace quorva {
namespace {

void check_length(FieldErrors& errors, std::string_view field, std::string_view cleaned,
                  std::string_view label, std::size_t max_chars) {
  if (char_count(cleaned) > max_chars) {
    errors.add(field,
               "Keep the " + std::string(label) + " under " + std::to_string(max_chars) + " characters.");
  }
}

// True when the text holds a White_Space character. squash_spaces leaves a text unchanged exactly
// when it holds no white space other than single inner spaces, so a text without any U+0020 that
// squash_spaces changes holds some other white-space character.
bool has_white_space(std::string_view text) {
  return text.find(' ') != std::string_view::npos || squash_spaces(text) != text;
}

bool is_plausible_email(std::string_view address) {
  if (address.size() > 120 || has_white_space(address)) return false;
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = address.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.front() != '.' && address.back() != '.';
}

bool has_only_phone_chars(std::string_view text) {
  for (const char ch : text) {
    const bool allowed =
        (ch >= '0' && ch <= '9') || ch == ' ' || ch == '+' || ch == '-' || ch == '(' || ch == ')';
    if (!allowed) return false;
  }
  return true;
}

// Whether a "+" before a number's first digit lets a prefix stand.
enum class Plus { Either, Needed, Refused };

// A prefix a mobile number is written with: the digits before its 10, the "+" they may have, and
// whether they are India's code.
struct MobilePrefix {
  std::string_view digits;
  Plus plus;
  bool india_code;
};

// 00 (the Gulf, Europe) and 011 (North America) dial out of a country, so a "+" before them makes no
// number; a trunk 0 kept after the code is taken only as it is written, behind "+91". Each prefix
// gives a different count of digits, so at most one fits a number.
constexpr std::array<MobilePrefix, 5> kMobilePrefixes = {{
    {"0", Plus::Either, false},
    {"91", Plus::Either, true},
    {"910", Plus::Needed, true},
    {"0091", Plus::Refused, true},
    {"01191", Plus::Refused, true},
}};

// A number's 10 digits as written, and whether India's code stood in front of them.
struct MobileDigits {
  std::string number;
  bool india_code = false;
};

bool has_plus_before_digits(std::string_view text) {
  return text.substr(0, text.find_first_of("0123456789")).find('+') != std::string_view::npos;
}

bool fits(const MobilePrefix& prefix, std::string_view digits, bool plus) {
  if ((prefix.plus == Plus::Needed && !plus) || (prefix.plus == Plus::Refused && plus)) return false;
  return digits.size() == prefix.digits.size() + 10 && digits.starts_with(prefix.digits);
}

// The digits without the prefix they were written with; digits no prefix fits come back whole.
MobileDigits read_mobile(std::string_view text, std::string digits) {
  const bool plus = has_plus_before_digits(text);
  for (const MobilePrefix& prefix : kMobilePrefixes) {
    if (fits(prefix, digits, plus)) return {digits.substr(prefix.digits.size()), prefix.india_code};
  }
  return {std::move(digits)};
}

// mobile_number, keeping whether India's code was written.
std::optional<MobileDigits> checked_mobile(FieldErrors& errors, std::string_view field, std::string_view text,
                                           bool required) {
  std::string digits = digits_only(text);
  if (digits.empty()) {
    if (required) errors.add_str(field, "Enter a mobile number.");
    return std::nullopt;
  }
  MobileDigits read = read_mobile(text, std::move(digits));
  const std::string& number = read.number;
  const bool accepted =
      number.size() == 10 && number.front() >= '6' && number.front() <= '9' && has_only_phone_chars(text);
  if (!accepted) {
    errors.add(field, "Enter a 10-digit mobile number, e.g. " + std::string(kExampleMobile) + ".");
    return std::nullopt;
  }
  return read;
}

}  // namespace

std::string required_text(FieldErrors& errors, std::string_view field, std::string_view text,
                          std::string_view label, std::size_t max_chars) {
  std::string cleaned = squash_spaces(text);
  if (cleaned.empty()) {
    errors.add(field, "Enter the " + std::string(label) + ".");
  } else {
    check_length(errors, field, cleaned, label, max_chars);
  }
  return cleaned;
}

std::optional<std::string> optional_text(FieldErrors& errors, std::string_view field,
                                         const std::optional<std::string>& text, std::string_view label,
                                         std::size_t max_chars) {
  std::string cleaned = text ? squash_spaces(*text) : std::string();
  check_length(errors, field, cleaned, label, max_chars);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

std::optional<std::string> optional_lines(FieldErrors& errors, std::string_view field,
                                          const std::optional<std::string>& text, std::string_view label,
                                          std::size_t max_chars) {
  std::string joined;
  if (text) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t feed = rest.find('\n');
      std::string_view line = rest.substr(0, feed);
      if (feed == std::string_view::npos) {
        rest = {};
      } else {
        rest.remove_prefix(feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // part of the line break
      }
      const std::string cleaned = squash_spaces(line);
      if (cleaned.empty()) continue;
      if (!joined.empty()) joined.push_back('\n');
      joined += cleaned;
    }
  }
  check_length(errors, field, joined, label, max_chars);
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> optional_email(FieldErrors& errors, std::string_view field,
                                          const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white(*text);
  if (trimmed.empty()) return std::nullopt;
  if (!is_plausible_email(trimmed)) errors.add_str(field, "Enter a valid email address, or leave it blank.");
  return std::string(trimmed);
}

std::string mobile_digits(std::string_view digits, std::string_view country_code) {
  if (digits.size() == 11 && digits.front() == '0')
    digits.remove_prefix(1);
  else if (digits.size() == country_code.size() + 10 && digits.starts_with(country_code))
    digits.remove_prefix(country_code.size());
  return std::string(digits);
}

std::optional<std::string> mobile_number(FieldErrors& errors, std::string_view field, std::string_view text,
                                         bool required) {
  std::optional<MobileDigits> read = checked_mobile(errors, field, text, required);
  if (!read) return std::nullopt;
  return std::move(read->number);
}

std::optional<std::string> linked_mobile_number(FieldErrors& errors, std::string_view field,
                                                std::string_view text, std::string_view country_code) {
  std::optional<MobileDigits> read = checked_mobile(errors, field, text, true);
  if (!read) return std::nullopt;
  if (read->india_code && country_code != kIndiaCode) {
    errors.add(field,
               "This number starts with +91, but this centre's WhatsApp chats open only numbers under +" +
                   std::string(country_code) + ", so this number can't be messaged from here.");
    return std::nullopt;
  }
  return std::move(read->number);
}

void amount_in_range(FieldErrors& errors, std::string_view field, std::int64_t amount, std::string_view label,
                     std::int64_t min, std::int64_t max) {
  if (amount < min || amount > max) {
    errors.add(field, "Enter the " + std::string(label) + " (₹" + rupees(min) + " to ₹" + rupees(max) + ").");
  }
}

}  // namespace quorva
