#pragma once
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/shell_config.hpp"

namespace quorva {

// Every address of the office interface starts with this; the window shows nothing else.
inline constexpr std::string_view kOfficeOrigin = "quorva://app/";
// The address the office interface starts at.
inline constexpr char kOfficeStartUri[] = "quorva://app/index.html";

// True for an address of the office interface's own files.
inline bool is_office_address(std::string_view uri) {
  return uri.starts_with(kOfficeOrigin);
}

// Serves config's office files at quorva://app/ in the context, with the office CSP.
void register_office_scheme(WebKitWebContext* context, const ShellConfig& config);

}  // namespace quorva
