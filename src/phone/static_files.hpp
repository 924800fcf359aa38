#pragma once
#include <string_view>

// The phone application's six files, held inside the program and served as stored.
namespace quorva {

struct StaticFile {
  std::string_view bytes;
  std::string_view content_type;
  std::string_view cache_control;  // a day for the icons, "no-cache" (ask again each time) for the rest
};

// The file served at the request path ("/" is the index), or nothing: no other path, no change of
// case, no trailing slash.
const StaticFile* find_static_file(std::string_view path);

}  // namespace quorva
