#pragma once
#include <webkit2/webkit2.h>

#include "shell/shell_config.hpp"

namespace quorva {

// The address the office interface starts at.
inline constexpr char kOfficeStartUri[] = "quorva://app/index.html";

// Serves config's office files at quorva://app/ in the context, with the office CSP.
void register_office_scheme(WebKitWebContext* context, const ShellConfig& config);

}  // namespace quorva
