// Checking and saving the message templates and the two WhatsApp settings.
#include "messages/whatsapp.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::open_test_db;
using test::repeat;
using test::TempDir;

// Suffix of the problem for a brace group that is not one of the named fill-ins; each case below
// builds its expected text as the offending group followed by this, e.g. "{Parent}" + kUse or "{}"
// + kUse.
const std::string kUse =
    " isn't a fill-in. Use {parent} {student} {batch} {time} {date} {amount} {due} {year} {centre}.";

// Each test gets its own database file in a temporary directory. dir_ is declared before db_, so
// the directory exists when db_ opens the file inside it and outlives the open database.
class WhatsAppSetup : public ::testing::Test {
 protected:
  // Gives -1 when the query yields no value, so a missing result can never pass for a count of
  // zero.
  std::int64_t count(const std::string& sql) { return db_->one_int(sql)->value_or(-1); }
  // Gives "(none)" when no row exists for that kind and language, so a missing template fails the
  // comparison with a readable value.
  std::string body(const std::string& kind, const std::string& lang) {
    return db_->one_text("SELECT body FROM whatsapp_templates WHERE kind = ?1 AND lang = ?2", kind, lang)
        ->value_or("(none)");
  }

  TempDir dir_;
  std::unique_ptr<db::Db> db_ = open_test_db(dir_ / "quorva.db");
};

// The defaults are ml and 91 both before and after the stored settings are deleted, so loading
// falls back to the same values when the settings rows are absent.
TEST_F(WhatsAppSetup, LoadsTheSixStartingTemplatesInKindThenLanguageOrder) {
  const quorva::Setup setup = *whatsapp::load_setup(*db_);
  EXPECT_EQ(setup.default_lang, "ml");
  EXPECT_EQ(setup.country_code, "91");
  std::vector<std::string> order;
  for (const Template& t : setup.templates)
    order.push_back(t.kind + "/" + t.lang);
  EXPECT_EQ(order,
            (std::vector<std::string>{"absent/ml", "absent/en", "absent/hi", "fee/ml", "fee/en", "fee/hi"}));
  // Index 4 is fee/en by the order checked just above.
  EXPECT_EQ(
      setup.templates[4].body,
      "Dear {parent}, {amount} of {student}'s tuition fee for {year} is due. Kindly pay at the office at the "
      "earliest. Thank you. \u2013 {centre}");

  // Removes every setting whose key starts with "whatsapp.", leaving the templates in place.
  ASSERT_TRUE(db_->run("DELETE FROM settings WHERE key LIKE 'whatsapp.%'"));
  const quorva::Setup bare = *whatsapp::load_setup(*db_);
  EXPECT_EQ(bare.default_lang, "ml");
  EXPECT_EQ(bare.country_code, "91");
}

TEST_F(WhatsAppSetup, RefusesEachProblemBesideItsFieldAndWritesNothing) {
  struct Case {
    const char* name;
    quorva::Setup setup;
    std::vector<Problem> problems;
  };
  const std::string malayalam_1001 = repeat("മ", 1001);
  // Template problems are keyed "kind.lang" and field problems by the field's name. "too long and
  // a bad fill-in" gets only the length problem, so one problem is reported per template. 1,001
  // letters is refused while 1,000 passes in the next test, so length counts characters, not UTF-8
  // bytes. "every problem in order" shows settings first, then templates in list order, with the
  // valid absent/en adding nothing.
  const Case cases[] = {
      {"language in capitals", {"EN", "91", {}}, {{"defaultLang", "Choose Malayalam, English or Hindi."}}},
      {"four digits", {"ml", "0091", {}}, {{"countryCode", "Enter the country code, e.g. 91 for India."}}},
      {"no digits", {"ml", "", {}}, {{"countryCode", "Enter the country code, e.g. 91 for India."}}},
      {"plus alone", {"ml", "+", {}}, {{"countryCode", "Enter the country code, e.g. 91 for India."}}},
      {"kind in capitals", {"ml", "91", {{"Fee", "ml", "Hello"}}}, {{"Fee.ml", "Unknown message."}}},
      {"unknown language", {"ml", "91", {{"fee", "xx", "{foo"}}}, {{"fee.xx", "Unknown message."}}},
      {"only white space",
       {"ml", "91", {{"fee", "en", " \u3000\n "}}},
       {{"fee.en", "The message can't be empty."}}},
      {"1,001 Malayalam letters",
       {"ml", "91", {{"fee", "ml", malayalam_1001}}},
       {{"fee.ml", "Keep the message under 1,000 characters."}}},
      {"too long and a bad fill-in",
       {"ml", "91", {{"fee", "en", "{foo}" + repeat("x", 1195)}}},
       {{"fee.en", "Keep the message under 1,000 characters."}}},
      {"capital fill-in",
       {"ml", "91", {{"absent", "en", "Dear {Parent}"}}},
       {{"absent.en", "{Parent}" + kUse}}},
      {"empty braces", {"ml", "91", {{"absent", "en", "Dear {}"}}}, {{"absent.en", "{}" + kUse}}},
      {"brace before a fill-in",
       {"ml", "91", {{"absent", "en", "Dear {{parent}"}}},
       {{"absent.en", "{{parent}" + kUse}}},
      {"unclosed", {"ml", "91", {{"fee", "en", "Pay {amount now"}}}, {{"fee.en", "A { has no closing }."}}},
      {"every problem in order",
       {"fr", "12345", {{"fee", "en", ""}, {"absent", "en", "ok {parent}"}, {"absent", "hi", "{x}"}}},
       {{"defaultLang", "Choose Malayalam, English or Hindi."},
        {"countryCode", "Enter the country code, e.g. 91 for India."},
        {"fee.en", "The message can't be empty."},
        {"absent.hi", "{x}" + kUse}}},
  };
  // Snapshot taken before any refused save, so the final check can show that all of them together
  // left the stored setup as it was.
  const quorva::Setup before = *whatsapp::load_setup(*db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = whatsapp::save_setup(*db_, c.setup);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_invalid());
    EXPECT_EQ(saved.error().problems(), c.problems);
  }
  // A refused save writes no audit row either.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
  EXPECT_EQ(*whatsapp::load_setup(*db_), before);
}

TEST_F(WhatsAppSetup, SavesTrimmedBodiesAndTheCountryCodeDigits) {
  // Leading space and trailing newline are trimmed, leaving exactly 1,000 letters, which passes:
  // the length limit applies after trimming.
  const std::string malayalam_1000 = " " + repeat("മ", 1000) + "\n";
  // The explicit length keeps the embedded NUL, which the string literal alone would cut off; the
  // stored body must come back byte for byte.
  const std::string with_nul("A\0B {student}", 13);
  // " +9 1 " is saved as "91": the plus sign and spaces are dropped and only the digits kept.
  // fee/hi appears twice, and the later entry must be the one stored.
  const quorva::Setup setup{"hi",
                            " +9 1 ",
                            {{"absent", "en", "  Dear {parent}  "},
                             {"fee", "ml", malayalam_1000},
                             {"fee", "en", "Fee is due } soon {batch}"},
                             {"absent", "hi", "{amount} {due}"},
                             {"fee", "hi", "first"},
                             {"fee", "hi", with_nul}}};
  auto saved = whatsapp::save_setup(*db_, setup);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->default_lang, "hi");
  EXPECT_EQ(saved->country_code, "91");
  EXPECT_EQ(body("absent", "en"), "Dear {parent}");
  EXPECT_EQ(body("fee", "ml"), repeat("മ", 1000));
  // A lone closing brace is accepted; only an opening brace has to start a known fill-in.
  EXPECT_EQ(body("fee", "en"), "Fee is due } soon {batch}");
  EXPECT_EQ(body("absent", "hi"), "{amount} {due}");
  EXPECT_EQ(body("fee", "hi"), with_nul);
  // The template left out of the list keeps its body.
  EXPECT_EQ(body("absent", "ml").rfind("പ്രിയ {parent}, ", 0), 0u);
  // The returned setup still lists all six templates, including the one not sent.
  EXPECT_EQ(saved->templates.size(), 6u);
  // One save makes exactly one audit row, with no detail and a system actor.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'whatsapp.templates' AND detail IS NULL "
                  "AND actor_kind = 'system'"),
            1);

  // An empty list writes the settings and the audit row, and leaves every template.
  ASSERT_TRUE(whatsapp::save_setup(*db_, {"en", "1", {}}));
  EXPECT_EQ(body("absent", "en"), "Dear {parent}");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'whatsapp.templates'"), 2);
  // A one-digit country code is accepted.
  EXPECT_EQ(whatsapp::load_setup(*db_)->country_code, "1");
}

// Only the last template of a kind and language can remain, so only it is written: one write per pair
// however long the list, and the bodies that writing each in turn would leave.
TEST_F(WhatsAppSetup, WritesOnlyTheLastTemplateOfEachPair) {
  // Every insert into whatsapp_templates adds its "kind.lang" to the temporary writes table, so
  // the save's inserts can be counted.
  ASSERT_TRUE(
      db_->exec("CREATE TEMP TABLE writes (pair TEXT); CREATE TEMP TRIGGER counted AFTER INSERT ON "
                "whatsapp_templates BEGIN INSERT INTO writes VALUES (NEW.kind || '.' || NEW.lang); END"));
  const char* kinds[] = {"absent", "fee"};
  const char* langs[] = {"ml", "en", "hi", "en"};  // English more often than the others
  std::vector<quorva::Template> templates;
  std::map<std::string, std::string> last;
  // Kinds alternate with i, and languages advance every two steps: i = 0 gives absent/ml, 1
  // fee/ml, 2 absent/en, 3 fee/en, 4 absent/hi, 5 fee/hi. So 601 entries cover all six pairs, with
  // English twice per cycle of eight.
  for (std::size_t i = 0; i < 601; ++i) {
    quorva::Template t{kinds[i % 2], langs[(i / 2) % 4], "{student} " + std::to_string(i)};
    // Later entries overwrite earlier ones, so the map ends holding the body the last entry of
    // each pair carries.
    last[t.kind + "." + t.lang] = t.body;
    templates.push_back(std::move(t));
  }
  ASSERT_TRUE(whatsapp::save_setup(*db_, {"en", "91", templates}));
  // Six inserts and six distinct pairs means exactly one insert for each pair.
  EXPECT_EQ(count("SELECT count(*) FROM writes"), 6);
  EXPECT_EQ(count("SELECT count(DISTINCT pair) FROM writes"), 6);
  for (const auto& [pair, body_text] : last) {
    SCOPED_TRACE(pair);
    const std::size_t dot = pair.find('.');
    EXPECT_EQ(body(pair.substr(0, dot), pair.substr(dot + 1)), body_text);
  }
}

TEST_F(WhatsAppSetup, AFailingSaveLeavesNoRowBehind) {
  // A trigger makes the audit row fail after the settings and templates were written.
  ASSERT_TRUE(db_->exec(
      "CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END"));
  // Changes both settings and one template, so every kind of write is made before the audit insert
  // fails.
  auto saved = whatsapp::save_setup(*db_, {"en", "44", {{"fee", "en", "Changed {amount}"}}});
  ASSERT_FALSE(saved);
  // The database's own error text is carried in the error message.
  EXPECT_NE(saved.error().message().find("audit refused"), std::string::npos);
  // The country code and the template both keep their old values, so the settings and template
  // writes were rolled back along with the audit row.
  EXPECT_EQ(whatsapp::load_setup(*db_)->country_code, "91");
  EXPECT_NE(body("fee", "en"), "Changed {amount}");
  // No transaction is left open after the failure.
  EXPECT_FALSE(db_->in_transaction());
}

}  // namespace
}  // namespace quorva
