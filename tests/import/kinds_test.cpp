/*
 * Checks header_key on a table of headings. Parentheses, colons, asterisks, trailing dots and
 * surrounding spaces drop away, while apostrophes and inner spaces stay. Letters are lowercased
 * across scripts with full case mapping, and caseless text passes unchanged.
 */
#include "import/kinds.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quorva::import {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ImportHeadings, HeaderKeyReducesHeadingsToLowerCaseKeys) {
  const TextCase cases[] = {
      {"Fee (\u20b9)", "fee"},
      {"Date of Joining:", "date of joining"},
      {"Parent's Phone No.", "parent's phone no"},
      {"Amount (Rs.)", "amount rs"},
      {"  PHONE  ", "phone"},
      {"*Name*", "name"},
      {"", ""},
      {"\u00c9L\u00c8VE", "\u00e9l\u00e8ve"},
      {"\u0130D", "i\u0307d"},  // full mapping: capital I with dot above becomes i and a combining dot
      {"\u0394\u0399\u0391", "\u03b4\u03b9\u03b1"},
      {"\u0d2a\u0d47\u0d30\u0d4d", "\u0d2a\u0d47\u0d30\u0d4d"},
  };
  for (const TextCase& c : cases) {
    // Puts the input into any failure message, so a failing row of the table can be told apart.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(header_key(c.input), c.expected);
  }
}

}  // namespace
}  // namespace quorva::import
