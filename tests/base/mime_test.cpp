/*
 * Checks that mime_type_for reads only the text after the last dot of the final path segment,
 * ignoring letter case. Text types get a UTF-8 charset. A name with no dot, nothing after the dot,
 * or an unknown extension gets application/octet-stream.
 */
#include "base/mime.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quorva {
namespace {

TEST(MimeType, ChosenByTheExtensionOfTheFileName) {
  struct Case {
    const char* name;
    std::string_view path;
    std::string_view type;
  };
  // "lib.min.js" gets the JavaScript type because only the part after the final dot is read. A
  // bare "html" has no dot, so it counts as having no extension.
  const Case cases[] = {
      {"page", "index.html", "text/html; charset=utf-8"},
      {"module in a folder", "pages/fees.js", "text/javascript; charset=utf-8"},
      {"stylesheet", "styles.css", "text/css; charset=utf-8"},
      {"icon", "favicon.ico", "image/x-icon"},
      {"vector image", "img/logo.svg", "image/svg+xml"},
      {"picture", "img/logo.png", "image/png"},
      {"data", "data/plans.json", "application/json"},
      {"manifest", "manifest.webmanifest", "application/manifest+json"},
      {"font", "fonts/inter.woff2", "font/woff2"},
      {"upper-case extension", "IMG/LOGO.PNG", "image/png"},
      {"only the last extension counts", "vendor/lib.min.js", "text/javascript; charset=utf-8"},
      {"unknown extension", "notes.xyz", "application/octet-stream"},
      {"no extension", "LICENSE", "application/octet-stream"},
      {"dot in a folder name only", "v1.2/readme", "application/octet-stream"},
      {"name ending in a dot", "index.", "application/octet-stream"},
      {"extension text without a dot", "html", "application/octet-stream"},
      {"empty path", "", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // The row name is printed with any failure, so a broken row can be found among the seventeen.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mime_type_for(c.path), c.type);
  }
}

}  // namespace
}  // namespace quorva
