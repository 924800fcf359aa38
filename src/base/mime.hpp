#pragma once
#include <string_view>

namespace quorva {

// The Content-Type to serve a file with, chosen by the extension of its path (text types carry
// charset=utf-8); application/octet-stream when the extension is unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace quorva
