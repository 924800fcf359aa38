#pragma once
#include <span>
#include <string_view>

namespace quorva {

// One file held inside the program: its path below its folder ("index.html", "pages/x.js") and bytes.
struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
};

// The migration texts of sql/, sorted by file name (so in the order they apply).
std::span<const EmbeddedFile> embedded_sql();
// The office interface of office-ui/.
std::span<const EmbeddedFile> embedded_office_ui();
// The phone application of phone-app/.
std::span<const EmbeddedFile> embedded_phone_app();

// The file at path in files, or nothing.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace quorva
