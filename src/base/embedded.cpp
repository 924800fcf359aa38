#include "base/embedded.hpp"

#include <algorithm>

namespace quorva {

// A plain scan: the tables hold a few dozen files and are read once per page load.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  const auto found = std::ranges::find(files, path, &EmbeddedFile::path);
  return found == files.end() ? nullptr : &*found;
}

}  // namespace quorva
