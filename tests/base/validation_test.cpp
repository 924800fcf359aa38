/*
 * Checks the form validators. Each takes a FieldErrors collector, a field key, the raw input and a
 * label, then returns the cleaned value and files at most one message per field. Text is squashed
 * and its length counted in characters. Emails are refused only for a plainly wrong shape. Mobile
 * numbers become ten digits once India's code or a trunk 0 is removed. Amounts must lie within
 * inclusive bounds. Problems keep the order they were filed in, and checks still run after one
 * fails.
 */
#include "base/validation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::repeat;

// The one problem filed under "f", or nothing when there is none.
std::optional<std::string> problem_of(const FieldErrors& errors) {
  // Each row uses a fresh collector and one field, so a second problem would mean a check filed
  // twice.
  EXPECT_LE(errors.problems().size(), 1u);
  if (errors.problems().empty()) return std::nullopt;
  EXPECT_EQ(errors.problems().front().field, "f");
  return errors.problems().front().message;
}

// These are tested against a limit of 80, where only counting in characters lets this pass and
// kMalayalam81 fail.
const std::string kMalayalam80 = repeat("\u0d2e", 80);  // 80 letters, 240 bytes
const std::string kMalayalam81 = repeat("\u0d2e", 81);

// The value is squashed and trimmed before its length is checked, so padding never counts, as the
// 80 a's between spaces show. A value that is too long is still returned, with the problem filed
// beside it. A blank value gives an empty string and the "Enter the" message.
TEST(Validation, RequiredTextCleansAndChecksLength) {
  struct Case {
    std::string input;
    std::size_t max;
    std::string expected;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"  Anu   Thomas  ", 80, "Anu Thomas", std::nullopt},
      {"   ", 80, "", "Enter the job title."},
      {"", 80, "", "Enter the job title."},
      {"\t\r\n\u00a0", 80, "", "Enter the job title."},
      {"line\r\nbreak", 80, "line break", std::nullopt},
      {repeat("a", 80), 80, repeat("a", 80), std::nullopt},
      {repeat("a", 81), 80, repeat("a", 81), "Keep the job title under 80 characters."},
      {"  " + repeat("a", 80) + "  ", 80, repeat("a", 80), std::nullopt},
      {kMalayalam80, 80, kMalayalam80, std::nullopt},
      {kMalayalam81, 80, kMalayalam81, "Keep the job title under 80 characters."},
      {"abc", 3, "abc", std::nullopt},
      {"a  b", 3, "a b", std::nullopt},
      {"abcd", 3, "abcd", "Keep the job title under 3 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FieldErrors errors;
    EXPECT_EQ(required_text(errors, "f", c.input, "job title", c.max), c.expected);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

// Absent, empty and blank inputs all give no value and no problem. Any other value is cleaned as
// required text is, and it is still returned when too long.
TEST(Validation, OptionalTextGivesNothingWhenEmpty) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" \t ", std::nullopt, std::nullopt},
      {"  two   words ", "two words", std::nullopt},
      {repeat("x", 10), repeat("x", 10), std::nullopt},
      {repeat("x", 11), repeat("x", 11), "Keep the emergency contact under 10 characters."},
      {repeat("\u0d2e", 10), repeat("\u0d2e", 10), std::nullopt},
      {repeat("\u0d2e", 11), repeat("\u0d2e", 11), "Keep the emergency contact under 10 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("<nothing>"));
    FieldErrors errors;
    EXPECT_EQ(optional_text(errors, "f", c.input, "emergency contact", 10), c.expected);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

// One collector serves both calls, so it is still empty after the first and holds one problem
// after the second.
TEST(Validation, OptionalTextCountsMalayalamInCharacters) {
  FieldErrors errors;
  EXPECT_EQ(optional_text(errors, "f", kMalayalam80, "note", 80), kMalayalam80);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(optional_text(errors, "f", kMalayalam81, "note", 80), kMalayalam81);
  EXPECT_EQ(problem_of(errors), "Keep the note under 80 characters.");
}

// Each line is squashed and trimmed on its own, blank lines are dropped, and the rest are joined
// with one line feed. That line feed counts toward the length, so 4+1+4 = 9 fits a limit of 9 but
// 4+1+5 = 10 does not, and 80+1+1 = 82 exceeds 80.
TEST(Validation, OptionalLinesCleansEachLine) {
  struct Case {
    std::optional<std::string> input;
    std::size_t max;
    std::optional<std::string> expected;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 200, std::nullopt, std::nullopt},
      {"", 200, std::nullopt, std::nullopt},
      {"\n\r\n  \n", 200, std::nullopt, std::nullopt},
      {" 12  Main  Road \r\n    \r\n  Kochi  682001 ", 200, "12 Main Road\nKochi 682001", std::nullopt},
      {"one\ntwo\n", 200, "one\ntwo", std::nullopt},
      {"one\rtwo", 200, "one two", std::nullopt},  // a lone carriage return is white space in a line
      {"a\n\n\nb", 200, "a\nb", std::nullopt},
      {"a\tb\nc", 200, "a b\nc", std::nullopt},
      {"abcd\nefgh", 9, "abcd\nefgh", std::nullopt},  // the line feed counts as a character
      {"abcd\nefghi", 9, "abcd\nefghi", "Keep the address under 9 characters."},
      {kMalayalam80, 80, kMalayalam80, std::nullopt},
      {kMalayalam80 + "\n\u0d2e", 80, kMalayalam80 + "\n\u0d2e", "Keep the address under 80 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("<nothing>"));
    FieldErrors errors;
    EXPECT_EQ(optional_lines(errors, "f", c.input, "address", c.max), c.expected);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

TEST(Validation, OptionalEmailRefusesWhatIsPlainlyNotAnAddress) {
  // Every refusal files this one message, whichever rule failed.
  const std::string kRefused = "Enter a valid email address, or leave it blank.";
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> expected;
    bool refused;
  };
  // The limit counts bytes: 114 + 6 = 120 passes and 115 + 6 = 121 is refused.
  const std::string long_local_120 = repeat("a", 114) + "@b.com";  // 120 bytes
  const std::string long_local_121 = repeat("a", 115) + "@b.com";  // 121 bytes
  // These inputs are refused: white space anywhere inside the trimmed text, nothing before the @,
  // no @ at all, a part after the @ with no dot or with the dot first or last, and more than 120
  // bytes. A second @ and non-ASCII letters pass.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"  \t ", std::nullopt, false},
      {"a@b.c", "a@b.c", false},
      {"  anu@example.com \n", "anu@example.com", false},
      {"a@b@c.d", "a@b@c.d", false},
      {"\u0d05@\u0d2c.in", "\u0d05@\u0d2c.in", false},
      {long_local_120, long_local_120, false},
      {long_local_121, long_local_121, true},
      {"an u@example.com", "an u@example.com", true},
      {"anu@exa\u00a0mple.com", "anu@exa\u00a0mple.com", true},
      {"anu@example\u2003.com", "anu@example\u2003.com", true},
      {"@example.com", "@example.com", true},
      {"anu@.example.com", "anu@.example.com", true},
      {"anu@example", "anu@example", true},
      {"anu@example.", "anu@example.", true},
      {"anu.example.com", "anu.example.com", true},
      {"anu@", "anu@", true},
      {"a.b@c", "a.b@c", true},  // the dot must come after the "@"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.value_or("<nothing>"));
    FieldErrors errors;
    EXPECT_EQ(optional_email(errors, "f", c.input), c.expected);
    EXPECT_EQ(problem_of(errors), c.refused ? std::optional<std::string>(kRefused) : std::nullopt);
  }
}

// Input with no ASCII digit counts as empty: a required number gets "Enter a mobile number." and
// an optional one gets nothing. Otherwise only spaces, +, - and brackets may stand between the
// digits. The digits must be ten starting 6 to 9, or those ten behind a 0 or 91, so 919876543210
// loses its 91 and gives 9876543210.
TEST(Validation, MobileNumberGivesTenDigits) {
  const std::string kRefused = "Enter a 10-digit mobile number, e.g. 98765 43210.";
  struct Case {
    std::string input;
    bool required;
    std::optional<std::string> expected;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"9876543210", true, "9876543210", std::nullopt},
      {"8876543210", true, "8876543210", std::nullopt},
      {"7876543210", true, "7876543210", std::nullopt},
      {"6876543210", true, "6876543210", std::nullopt},
      {"98765 43210", true, "9876543210", std::nullopt},
      {"(98765)-43210", true, "9876543210", std::nullopt},
      {"+91 98765 43210", true, "9876543210", std::nullopt},
      {"+91-9876543210", false, "9876543210", std::nullopt},
      {"919876543210", true, "9876543210", std::nullopt},
      {"09876543210", true, "9876543210", std::nullopt},
      {"0 98765 43210", true, "9876543210", std::nullopt},
      {"5876543210", true, std::nullopt, kRefused},
      {"0876543210", true, std::nullopt, kRefused},
      {"+91 58765 43210", true, std::nullopt, kRefused},
      {"98765a43210", true, std::nullopt, kRefused},
      {"98765.43210", true, std::nullopt, kRefused},
      {"98765\u00a043210", true, std::nullopt, kRefused},
      {"98765\t43210", false, std::nullopt, kRefused},
      {"987654321", true, std::nullopt, kRefused},
      {"98765432101", true, std::nullopt, kRefused},    // 11 digits not beginning with 0
      {"929876543210", true, std::nullopt, kRefused},   // 12 digits not beginning with 91
      {"0919876543210", true, std::nullopt, kRefused},  // 13 digits
      {"", true, std::nullopt, "Enter a mobile number."},
      {"  ", true, std::nullopt, "Enter a mobile number."},
      {"none", true, std::nullopt, "Enter a mobile number."},
      {"", false, std::nullopt, std::nullopt},
      {" - ", false, std::nullopt, std::nullopt},
      {"none", false, std::nullopt, std::nullopt},
      {"\u0669\u0668\u0667", false, std::nullopt, std::nullopt},  // digits of another script are not digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (c.required ? " (required)" : " (optional)"));
    FieldErrors errors;
    EXPECT_EQ(mobile_number(errors, "f", c.input, c.required), c.expected);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

// A number put behind the centre's code keeps +91 only where that code is 91; the other rules stay.
TEST(Validation, LinkedMobileNumberRefusesIndiasCodeUnderAnother) {
  const std::string kRefused = "Enter a 10-digit mobile number, e.g. 98765 43210.";
  struct Case {
    std::string input;
    std::string code;
    std::optional<std::string> expected;
    std::optional<std::string> problem;
  };
  // The refusal names the centre's code. A number without India's code follows the plain rules
  // under any code.
  const std::vector<Case> cases = {
      {"+91 98470 12345", "91", "9847012345", std::nullopt},
      {"919847012345", "91", "9847012345", std::nullopt},
      {"+91 98470 12345", "1", std::nullopt,
       "This number starts with +91, but this centre's WhatsApp chats open only numbers under +1, so this "
       "number can't be messaged from here."},
      {"91-98470-12345", "971", std::nullopt,
       "This number starts with +91, but this centre's WhatsApp chats open only numbers under +971, so "
       "this number can't be messaged from here."},
      {"98470 12345", "1", "9847012345", std::nullopt},
      {"098470 12345", "1", "9847012345", std::nullopt},
      {"+91 58470 12345", "1", std::nullopt, kRefused},
      {" ", "1", std::nullopt, "Enter a mobile number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " under " + c.code);
    FieldErrors errors;
    EXPECT_EQ(linked_mobile_number(errors, "f", c.input, c.code), c.expected);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

// India's code dialled from abroad, or with its trunk 0, is India's code; the forms beside them that
// mean something else stay refused whatever the centre's code.
TEST(Validation, IndiasCodeIsReadInEveryFormItIsDialledIn) {
  // Each form in the shared list, plus these five, must give the same ten digits under the plain
  // check and under code 91. Under 1, 971 and 44 it must be refused with the code-specific
  // message.
  std::vector<std::string> forms = test::kIndiaCodeForms;
  forms.insert(forms.end(), {"(+91) 0 98470-12345", "+ 91 (0) 98470 12345", "0091-9847012345",
                             "01191 98470 12345", "+91 98470 12345"});
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    FieldErrors errors;
    EXPECT_EQ(mobile_number(errors, "f", form, true), "9847012345");
    EXPECT_EQ(linked_mobile_number(errors, "f", form, "91"), "9847012345");
    // One collector served both calls above, so this also shows that neither of them filed
    // anything.
    EXPECT_EQ(problem_of(errors), std::nullopt);
    for (const std::string code : {"1", "971", "44"}) {
      FieldErrors other;
      EXPECT_EQ(linked_mobile_number(other, "f", form, code), std::nullopt);
      EXPECT_EQ(problem_of(other), test::india_code_refusal(code));
    }
  }
  const std::string kRefused = "Enter a 10-digit mobile number, e.g. 98765 43210.";
  struct Other {
    std::string text;
    std::string why;
  };
  // Each text looks like a dialled form but breaks the rule given as its why. Both checks refuse
  // it with the plain message under either code, and the why appears in the trace.
  const std::vector<Other> others = {
      {"910 98470 12345", "a 0 after 91 is a trunk 0 only behind +"},
      {"0091 0 98470 12345", "a trunk 0 only after +91"},
      {"011 91 0 98470 12345", "a trunk 0 only after +91"},
      {"+0091 98470 12345", "+ before a code to dial out with"},
      {"+011 91 98470 12345", "+ before a code to dial out with"},
      {"0092 98470 12345", "Pakistan"},
      {"011 44 98470 12345", "the UK from North America"},
      {"001 98470 12345", "North America from the Gulf"},
      {"+91 0 58470 12345", "no Indian mobile"},
      {"0091 58470 12345", "no Indian mobile"},
      {"+910 98470 1234", "one digit short"},
  };
  for (const Other& other : others) {
    for (const std::string code : {"91", "1"}) {
      SCOPED_TRACE(other.text + " (" + other.why + ") under " + code);
      FieldErrors plain;
      EXPECT_EQ(mobile_number(plain, "f", other.text, true), std::nullopt);
      EXPECT_EQ(problem_of(plain), kRefused);
      FieldErrors linked;
      EXPECT_EQ(linked_mobile_number(linked, "f", other.text, code), std::nullopt);
      EXPECT_EQ(problem_of(linked), kRefused);
    }
  }
}

// The example shown in the refusal message must pass the check itself, so the hint never suggests
// a number that gets refused.
TEST(Validation, MobileMessageUsesTheExampleNumber) {
  EXPECT_EQ(kExampleMobile, "98765 43210");
  FieldErrors errors;
  EXPECT_EQ(mobile_number(errors, "f", std::string(kExampleMobile), true), "9876543210");
  EXPECT_TRUE(errors.empty());
}

// Both bounds are inclusive, and the message shows them as rupees writes them. The int64 extremes
// pass when they are themselves the bounds.
TEST(Validation, AmountInRangeAllowsBothBounds) {
  struct Case {
    std::int64_t amount;
    std::int64_t min;
    std::int64_t max;
    std::optional<std::string> problem;
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {0, 0, 1000000, std::nullopt},
      {1000000, 0, 1000000, std::nullopt},
      {500, 0, 1000000, std::nullopt},
      {-1, 0, 1000000, "Enter the fee (\u20b90 to \u20b910,00,000)."},
      {1000001, 0, 1000000, "Enter the fee (\u20b90 to \u20b910,00,000)."},
      {-5000, -1000, 1000, "Enter the fee (\u20b9-1,000 to \u20b91,000)."},
      {kMin, kMin, kMax, std::nullopt},
      {kMax, kMin, kMax, std::nullopt},
      {kMin, 1, 99, "Enter the fee (\u20b91 to \u20b999)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    FieldErrors errors;
    amount_in_range(errors, "f", c.amount, "fee", c.min, c.max);
    EXPECT_EQ(problem_of(errors), c.problem);
  }
}

// Only the first problem filed for a field is kept. The too-long name and the later fee check
// filed under "name" are dropped, while the phone problem is added after the name's.
TEST(Validation, FirstProblemForAFieldWins) {
  FieldErrors errors;
  required_text(errors, "name", "", "name", 80);
  required_text(errors, "name", repeat("a", 100), "name", 80);
  mobile_number(errors, "phone", "12345", true);
  amount_in_range(errors, "name", 5, "fee", 10, 20);
  // ASSERT stops the test here if the count is wrong, before the two indexed reads below.
  ASSERT_EQ(errors.problems().size(), 2u);
  EXPECT_EQ(errors.problems()[0], (Problem{"name", "Enter the name."}));
  EXPECT_EQ(errors.problems()[1], (Problem{"phone", "Enter a 10-digit mobile number, e.g. 98765 43210."}));
}

// A failed check does not stop the ones after it, and each still returns its cleaned value.
// Problems come out in the order the checks ran.
TEST(Validation, ValidationGoesOnAfterAProblem) {
  FieldErrors errors;
  const std::string name = required_text(errors, "name", "  ", "name", 80);
  const auto email = optional_email(errors, "email", std::string("x@y"));
  const auto phone = mobile_number(errors, "phone", "98765 43210", true);
  const auto address = optional_lines(errors, "address", std::string(" a \r\n b "), "address", 200);
  EXPECT_EQ(name, "");
  EXPECT_EQ(email, "x@y");
  EXPECT_EQ(phone, "9876543210");
  EXPECT_EQ(address, "a\nb");
  ASSERT_EQ(errors.problems().size(), 2u);
  EXPECT_EQ(errors.problems()[0].field, "name");
  EXPECT_EQ(errors.problems()[1].field, "email");
}

}  // namespace
}  // namespace quorva
