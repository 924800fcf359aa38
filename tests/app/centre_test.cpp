/*
 * Tests the centre profile in two layers. check_centre cleans each field and returns either the
 * cleaned copy or every problem, in field order. The store layer saves the profile as settings
 * rows: load_centre reads nothing until the first save marks setup complete, and each save writes
 * an audit row. Store cases use a new database in their own folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/centre.hpp"
#include "store/settings.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

using test::repeat;

CentreProfile valid_profile() {
  // Fields are in aggregate order: name, address, phone, accent, logo.
  return {"Bright Future Tuition Centre", "12 MG Road\nKochi 682016", "0484 2345678", "#3D3BF3",
          std::nullopt};
}

// total is the whole data URL length, prefix included, so it must be at least the prefix's 22
// characters; 409600 is 400 × 1024.
std::string png_logo_of_size(std::size_t total) {
  std::string prefix = "data:image/png;base64,";
  return prefix + std::string(total - prefix.size(), 'A');
}

struct CheckCase {
  const char* name;
  std::function<void(CentreProfile&)> change;
  std::vector<Problem> problems;  // empty: accepted
  // Left null when a case checks only that the profile is accepted.
  std::function<void(const CentreProfile&)> cleaned = nullptr;
};

TEST(Centre, CheckCleansAndRefusesByField) {
  const std::string phone_message = "Enter a valid phone number, e.g. 98765 43210 or 0484 2345678.";
  const std::string too_light =
      "This colour is too light: white text on it would be hard to read. Pick a darker one.";
  // The cases show the rules. The name is trimmed with inner whitespace squashed and must be 2 to
  // 80 characters, counted as characters, not bytes. Address lines are trimmed, blank lines
  // dropped and CRLF made LF, but inner spaces stay; 150 + 1 + 150 = 301 counts the newline. A
  // phone needs 7 to 15 digits and allows spaces, +, parentheses and -. The accent is #RRGGBB in
  // either case, stored upper-cased, and must not be too light; grey 148 passes and 149 fails. The
  // logo is a lower-case PNG or JPEG base64 data URL of at most 409600 characters.
  const std::vector<CheckCase> cases = {
      {"valid as typed", [](CentreProfile&) {}, {}},
      {"empty name", [](CentreProfile& p) { p.name = "  "; }, {{"name", "Enter the centre's name."}}},
      {"one letter with spaces",
       [](CentreProfile& p) { p.name = "  A "; },
       {{"name", "The name is too short."}}},
      {"two letters", [](CentreProfile& p) { p.name = "AB"; }, {}},
      {"80 Malayalam letters", [](CentreProfile& p) { p.name = repeat("ക", 80); }, {}},
      {"81 letters",
       [](CentreProfile& p) { p.name = repeat("a", 81); },
       {{"name", "Keep the name under 80 characters."}}},
      {"name spaces squashed",
       [](CentreProfile& p) { p.name = " Bright   Future\tCentre "; },
       {},
       [](const CentreProfile& p) { EXPECT_EQ(p.name, "Bright Future Centre"); }},
      {"address lines cleaned",
       [](CentreProfile& p) { p.address = "\n  12  MG Road  \r\n\n   \nKochi\r\n 682016 \n"; },
       {},
       [](const CentreProfile& p) { EXPECT_EQ(p.address, "12  MG Road\nKochi\n682016"); }},
      {"address of line breaks only",
       [](CentreProfile& p) { p.address = "\n\r\n \n"; },
       {{"address", "Enter the address. It is printed on receipts."}}},
      {"address of 301 characters",
       [](CentreProfile& p) { p.address = repeat("a", 150) + "\n" + repeat("b", 150); },
       {{"address", "Keep the address under 300 characters."}}},
      {"phone of 7 digits", [](CentreProfile& p) { p.phone = "2345678"; }, {}},
      {"phone with signs", [](CentreProfile& p) { p.phone = "+91 (484) 234-5678"; }, {}},
      {"empty phone",
       [](CentreProfile& p) { p.phone = ""; },
       {{"phone", "Enter the centre's phone number."}}},
      {"phone of 16 digits",
       [](CentreProfile& p) { p.phone = "1234567890123456"; },
       {{"phone", phone_message}}},
      {"phone of 6 digits", [](CentreProfile& p) { p.phone = "234567"; }, {{"phone", phone_message}}},
      {"phone with a letter", [](CentreProfile& p) { p.phone = "0484 234567x"; }, {{"phone", phone_message}}},
      {"phone with a dot", [](CentreProfile& p) { p.phone = "0484.2345678"; }, {{"phone", phone_message}}},
      {"phone with a slash", [](CentreProfile& p) { p.phone = "0484/2345678"; }, {{"phone", phone_message}}},
      {"accent upper-cased",
       [](CentreProfile& p) { p.accent = " #1e3a8a "; },
       {},
       [](const CentreProfile& p) { EXPECT_EQ(p.accent, "#1E3A8A"); }},
      {"accent without #", [](CentreProfile& p) { p.accent = "3D3BF3"; }, {{"accent", "Pick a colour."}}},
      {"accent of 5 digits", [](CentreProfile& p) { p.accent = "#3D3BF"; }, {{"accent", "Pick a colour."}}},
      {"accent beyond F", [](CentreProfile& p) { p.accent = "#3D3BFG"; }, {{"accent", "Pick a colour."}}},
      {"empty accent", [](CentreProfile& p) { p.accent = ""; }, {{"accent", "Pick a colour."}}},
      {"white", [](CentreProfile& p) { p.accent = "#ffffff"; }, {{"accent", too_light}}},
      {"grey 148 passes", [](CentreProfile& p) { p.accent = "#949494"; }, {}},
      {"grey 149 fails", [](CentreProfile& p) { p.accent = "#959595"; }, {{"accent", too_light}}},
      {"black", [](CentreProfile& p) { p.accent = "#000000"; }, {}},
      {"blank logo is no logo",
       [](CentreProfile& p) { p.logo = "  \n"; },
       {},
       [](const CentreProfile& p) { EXPECT_EQ(p.logo, std::nullopt); }},
      {"jpeg logo", [](CentreProfile& p) { p.logo = "data:image/jpeg;base64,/9j/4AA="; }, {}},
      {"gif logo",
       [](CentreProfile& p) { p.logo = "data:image/gif;base64,R0lGOD=="; },
       {{"logo", "The logo must be a PNG or JPEG picture."}}},
      {"prefix in capitals",
       [](CentreProfile& p) { p.logo = "DATA:IMAGE/PNG;BASE64,iVBO"; },
       {{"logo", "The logo must be a PNG or JPEG picture."}}},
      {"markup after the prefix",
       [](CentreProfile& p) { p.logo = "data:image/png;base64,\"><script>x</script>"; },
       {{"logo", "The logo must be a PNG or JPEG picture."}}},
      {"logo of 409,600 bytes", [](CentreProfile& p) { p.logo = png_logo_of_size(409600); }, {}},
      {"logo of 409,601 bytes",
       [](CentreProfile& p) { p.logo = png_logo_of_size(409601); },
       {{"logo", "The logo is too large. Use a smaller picture."}}},
      {"every field wrong, in field order",
       [](CentreProfile& p) {
         // Every field is wrong at once, to show that problems come back in field order, not just
         // the first one found.
         p = {"", "", "", "", "data:text/html,x"};
       },
       {{"name", "Enter the centre's name."},
        {"address", "Enter the address. It is printed on receipts."},
        {"phone", "Enter the centre's phone number."},
        {"accent", "Pick a colour."},
        {"logo", "The logo must be a PNG or JPEG picture."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the valid profile and changes one thing, so any problem comes from
    // that change alone.
    CentreProfile profile = valid_profile();
    c.change(profile);
    auto checked = check_centre(profile);
    if (c.problems.empty()) {
      // On an unexpected refusal, the first problem's message is printed.
      ASSERT_TRUE(checked) << checked.error().front().message;
      if (c.cleaned) c.cleaned(*checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.problems);
    }
  }
}

TEST(Centre, DefaultAccentContrast) {
  EXPECT_NEAR(white_contrast(kDefaultAccent), 6.7, 0.05);
}

class CentreStore : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = test::open_test_db(dir_ / "quorva.db");
    ASSERT_TRUE(db_);
  }
  // The newest audit row, joined as "action actor_kind detail"; an empty string when there is
  // none.
  std::string last_audit() {
    return db_
        ->one_text("SELECT action || ' ' || actor_kind || ' ' || detail FROM audit_log ORDER BY id DESC")
        ->value_or("");
  }
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_;
};

TEST_F(CentreStore, NotSetUpUntilTheFirstSaveWhateverRowsExist) {
  EXPECT_EQ(*load_centre(*db_), std::nullopt);
  // A lone centre.name row still reads as not set up.
  ASSERT_TRUE(set_setting(*db_, "centre.name", "Half Saved"));
  EXPECT_EQ(*load_centre(*db_), std::nullopt);
}

TEST_F(CentreStore, FirstSaveSetsUpLaterSavesUpdate) {
  CentreProfile profile = valid_profile();
  // The first save returns true and stores setup.completed_at. Its audit detail is JSON with
  // sorted keys and the logo as a yes/no, never its data.
  EXPECT_EQ(*save_centre_tx(*db_, profile), true);
  auto completed = get_setting(*db_, "setup.completed_at");
  ASSERT_TRUE(completed->has_value());
  EXPECT_EQ(
      last_audit(),
      "centre.setup system "
      R"({"accent":"#3D3BF3","logo":false,"name":"Bright Future Tuition Centre","phone":"0484 2345678"})");
  EXPECT_EQ(**load_centre(*db_), profile);

  profile.logo = "data:image/png;base64,iVBORw0KGgo=";
  // A later save returns false, keeps the first completion time and audits centre.update.
  EXPECT_EQ(*save_centre_tx(*db_, profile), false);
  EXPECT_EQ(*get_setting(*db_, "setup.completed_at"), *completed);
  EXPECT_EQ(
      last_audit(),
      "centre.update system "
      R"({"accent":"#3D3BF3","logo":true,"name":"Bright Future Tuition Centre","phone":"0484 2345678"})");
  EXPECT_EQ((*load_centre(*db_))->logo, profile.logo);

  profile.logo.reset();
  // Clearing the logo deletes the centre.logo row instead of storing an empty value.
  ASSERT_TRUE(save_centre_tx(*db_, profile));
  EXPECT_EQ(*get_setting(*db_, "centre.logo"), std::nullopt);
}

TEST_F(CentreStore, MissingRowsReadAsDefaults) {
  ASSERT_TRUE(save_centre_tx(*db_, valid_profile()));
  // With its rows deleted, the accent reads back as #3D3BF3 and the name as empty, while the
  // profile still counts as set up.
  ASSERT_TRUE(delete_setting(*db_, "centre.accent"));
  ASSERT_TRUE(delete_setting(*db_, "centre.name"));
  auto centre = **load_centre(*db_);
  EXPECT_EQ(centre.accent, "#3D3BF3");
  EXPECT_EQ(centre.name, "");
}

TEST_F(CentreStore, BookkeepingWritesHaveNoAuditRow) {
  // Writing the centre id and shortcut path adds no audit row. An absent import.cutoff reads as
  // the fallback given.
  ASSERT_TRUE(store_centre_id(*db_, "0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(save_shortcut_path(*db_, "/home/office/Desktop/Bright.lnk"));
  EXPECT_EQ(*get_setting(*db_, "centre.id"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(*get_setting_or(*db_, "shortcut.path", ""), "/home/office/Desktop/Bright.lnk");
  EXPECT_EQ(*db_->one_int("SELECT count(*) FROM audit_log"), 0);
  EXPECT_EQ(*get_setting_or(*db_, "import.cutoff", "none"), "none");
}

}  // namespace
}  // namespace quorva
