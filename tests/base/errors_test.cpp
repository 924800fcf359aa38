/*
 * Tests the error types. FieldErrors collects one message per field and converts to an invalid
 * AppError. AppError renders as JSON for the interface and as plain text. DbError has its own
 * texts and debug forms, and AppError::from maps it so library failures become faults while
 * wrapped rule errors pass through unchanged.
 */
#include <gtest/gtest.h>

#include "base/errors.hpp"

namespace quorva {
namespace {

TEST(Errors, FirstProblemOfAFieldWinsAndOrderIsKept) {
  FieldErrors errors;
  errors.add_str("name", "Enter the name.");
  errors.add_str("phone", "Enter a mobile number.");
  // A second problem for "name" is dropped, and the fields stay in the order they were first
  // added.
  errors.add_str("name", "Keep the name under 80 characters.");
  AppError e = errors.to_error();
  EXPECT_EQ(
      e.to_json(),
      R"({"kind":"invalid","problems":[["name","Enter the name."],["phone","Enter a mobile number."]]})");
  // The text joins "field: message" pairs with "; ".
  EXPECT_EQ(e.text(), "name: Enter the name.; phone: Enter a mobile number.");
}

TEST(Errors, FailedJsonEscapesLikeTheInterfaceReadsIt) {
  AppError e = AppError::failed("Say \"hi\"\n\t\x01 ₹");
  EXPECT_EQ(e.to_json(), "{\"kind\":\"failed\",\"message\":\"Say \\\"hi\\\"\\n\\t\\u0001 ₹\"}");
  EXPECT_EQ(e.text(), "Say \"hi\"\n\t\x01 ₹");
}

TEST(Errors, DbErrorTextsAndTheirAppErrors) {
  struct Case {
    const char* name;
    DbError error;
    std::string text;
    std::string debug;
  };
  // The debug form gives the variant name, with its fields where it has any.
  const Case cases[] = {
      {"sql", DbError::sql("disk I/O error"), "database error: disk I/O error", "Sql(\"disk I/O error\")"},
      {"wrong key", DbError::wrong_key(),
       "this database can't be opened with this PC's key (wrong key, or not a Quorva database)", "WrongKey"},
      {"too new", DbError::too_new(3, 2),
       "this database is from a newer version of Quorva (schema 3, this app knows 2). Update Quorva.",
       "TooNew { found: 3, known: 2 }"},
      {"app", DbError(AppError::invalid({{"pin", "Wrong PIN."}})), "pin: Wrong PIN.",
       "App(\"pin: Wrong PIN.\")"},
      {"in use", DbError::in_use(),
       "Quorva is already running on this PC (another copy has its data folder open)", "InUse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // A library's failure stays apart from a rule's refusal with the same text: the phone keeps its record.
  EXPECT_EQ(AppError::from(cases[0].error), AppError::fault("database error: disk I/O error"));
  EXPECT_TRUE(AppError::from(cases[0].error).is_fault());
  EXPECT_NE(AppError::from(cases[0].error), AppError::failed("database error: disk I/O error"));
  // A DbError that wraps an AppError returns that AppError unchanged, so it stays a rule refusal,
  // not a fault.
  EXPECT_EQ(AppError::from(cases[3].error), AppError::invalid({{"pin", "Wrong PIN."}}));
  EXPECT_FALSE(AppError::from(cases[3].error).is_fault());
}

}  // namespace
}  // namespace quorva
