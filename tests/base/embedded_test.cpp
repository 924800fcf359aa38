/*
 * Tests find_embedded, which looks up an EmbeddedFile by exact path and gives nullptr when there
 * is none. The tests also check that the embedded office interface contains its start page and
 * stylesheet, and that every script tag on that page loads from a file.
 */
#include "base/embedded.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quorva {
namespace {

TEST(FindEmbedded, MatchesTheWholePathOnly) {
  const EmbeddedFile files[] = {{"index.html", "<p>a</p>"}, {"pages/fees.js", "export {}"}};
  struct Case {
    const char* name;
    std::string_view path;
    const EmbeddedFile* found;
  };
  // Matching is exact: no prefixes, no leading slash and no case folding.
  const Case cases[] = {
      {"first file", "index.html", &files[0]},          {"file in a folder", "pages/fees.js", &files[1]},
      {"prefix of a path", "index", nullptr},           {"path with a leading slash", "/index.html", nullptr},
      {"different letter case", "Index.html", nullptr}, {"empty path", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_embedded(files, c.path), c.found);
  }
  // An empty list finds nothing.
  EXPECT_EQ(find_embedded({}, "index.html"), nullptr);
}

// The office CSP allows no inline script, so a script written into the page would silently not run.
TEST(OfficeInterface, StartPageIsEmbeddedAndLoadsScriptsOnlyFromFiles) {
  const EmbeddedFile* page = find_embedded(embedded_office_ui(), "index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->data.find("</html>"), std::string_view::npos);
  // Each search starts one past the previous "<script", so every tag is visited once.
  for (auto at = page->data.find("<script"); at != std::string_view::npos;
       at = page->data.find("<script", at + 1)) {
    // Takes the tag's text up to its closing '>'.
    const auto tag = page->data.substr(at, page->data.find('>', at) - at);
    // Every script tag must carry " src=" instead of inline code.
    EXPECT_NE(tag.find(" src="), std::string_view::npos) << tag;
  }
  const EmbeddedFile* styles = find_embedded(embedded_office_ui(), "styles.css");
  ASSERT_NE(styles, nullptr);
  EXPECT_FALSE(styles->data.empty());
}

}  // namespace
}  // namespace quorva
