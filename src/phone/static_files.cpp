/*
 * Serves the phone app's embedded files by exact request path. kTable pairs each path with an
 * embedded file name and a content type, and load_files builds one StaticFile per row at the same
 * index, so a row's position finds its file.
 */
#include "phone/static_files.hpp"

#include <array>

#include "base/embedded.hpp"

namespace quorva {
namespace {

struct Entry {
  std::string_view path;
  std::string_view file;
  std::string_view content_type;
};

constexpr std::array<Entry, 7> kTable{{
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/styles.css", "styles.css", "text/css; charset=utf-8"},
    {"/sw.js", "sw.js", "text/javascript; charset=utf-8"},
    {"/icons/icon-192.png", "icons/icon-192.png", "image/png"},
    {"/icons/icon-512.png", "icons/icon-512.png", "image/png"},
}};

std::array<StaticFile, kTable.size()> load_files() {
  std::array<StaticFile, kTable.size()> files{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const EmbeddedFile* embedded = find_embedded(embedded_phone_app(), kTable[i].file);
    // Images get a day's caching (86400 seconds) and the rest "no-cache"; a file missing from the
    // embedded set keeps its slot with empty bytes.
    const bool image = kTable[i].content_type.starts_with("image/");
    files[i] = {embedded != nullptr ? embedded->data : std::string_view(), kTable[i].content_type,
                image ? "max-age=86400" : "no-cache"};
  }
  return files;
}

}  // namespace

const StaticFile* find_static_file(std::string_view path) {
  // Built once, on the first call.
  static const auto files = load_files();
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (kTable[i].path == path) return &files[i];
  return nullptr;
}

}  // namespace quorva
