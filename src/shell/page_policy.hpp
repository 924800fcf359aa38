#pragma once
#include <webkit2/webkit2.h>

#include <string_view>

// The window shows the office interface and nothing else: a link, a dropped file, a script or a form
// cannot take it to another page, open a window or save a file.
namespace quorva {

// True for an address a frame of the window may load: the office interface's files, or an empty frame.
bool navigation_allowed(std::string_view uri);
// True when a response is shown in its frame: a type the view displays, not sent as an attachment.
bool response_shown(bool type_displayable, std::string_view content_disposition);

// Drops every navigation elsewhere, every new window and every response that would not be shown.
void keep_on_office_page(WebKitWebView* view);
// Cancels every download the context starts.
void refuse_downloads(WebKitWebContext* context);

}  // namespace quorva
