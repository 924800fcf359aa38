#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"

// The validation helpers every module uses on what people type. Each adds at most one problem under
// the field name it is given and returns the cleaned value, so the caller goes on checking.
namespace quorva {

// Squashed text; "Enter the {label}." when empty, "Keep the {label} under {max} characters." when long.
std::string required_text(FieldErrors& errors, std::string_view field, std::string_view text,
                          std::string_view label, std::size_t max_chars);
// Squashed text or nothing when empty; the length problem as above.
std::optional<std::string> optional_text(FieldErrors& errors, std::string_view field,
                                         const std::optional<std::string>& text, std::string_view label,
                                         std::size_t max_chars);
// Each line squashed, empty lines dropped, joined by line feeds; nothing when no line is left.
std::optional<std::string> optional_lines(FieldErrors& errors, std::string_view field,
                                          const std::optional<std::string>& text, std::string_view label,
                                          std::size_t max_chars);
// The trimmed address, or nothing when empty; refuses what is plainly not an e-mail address.
std::optional<std::string> optional_email(FieldErrors& errors, std::string_view field,
                                          const std::optional<std::string>& text);
// A number's digits without the prefix a mobile number is often written with: the country code followed
// by 10 digits loses the code, 11 digits starting 0 lose the 0; other digits come back as they are.
std::string mobile_digits(std::string_view digits, std::string_view country_code);
// The Indian mobile number as 10 digits, or nothing: India's code as dialled from anywhere (+91, +91 0,
// 0091, 011 91) or a leading 0 removed.
std::optional<std::string> mobile_number(FieldErrors& errors, std::string_view field, std::string_view text,
                                         bool required);
// A required mobile_number that links put behind the centre's country code (its digits): under a code
// other than 91, a number written with India's code in any form is refused, as dropping it would link
// someone else's number.
std::optional<std::string> linked_mobile_number(FieldErrors& errors, std::string_view field,
                                                std::string_view text, std::string_view country_code);
// "Enter the {label} (₹{min} to ₹{max})." when the amount lies outside the bounds.
void amount_in_range(FieldErrors& errors, std::string_view field, std::int64_t amount, std::string_view label,
                     std::int64_t min, std::int64_t max);

// India's country code, which mobile_number reads off a number.
inline constexpr std::string_view kIndiaCode = "91";
// The example number in mobile and phone messages.
inline constexpr std::string_view kExampleMobile = "98765 43210";

}  // namespace quorva
