/*
 * Runs one decide-policy handler for the view. A navigation is settled by its target address
 * alone, and a response by whether the view can display its type and whether it is sent as an
 * attachment. Every other kind of decision is ignored. Downloads are watched on the context
 * instead, where each one is cancelled as soon as it starts.
 */
#include "shell/page_policy.hpp"

#include <libsoup/soup.h>

#include "base/text.hpp"
#include "shell/office_scheme.hpp"

namespace quorva {
namespace {

// Matched exactly in navigation_allowed, so only the bare empty page is allowed; anything added
// after it makes a different address.
constexpr std::string_view kEmptyFrame = "about:blank";

void settle(WebKitPolicyDecision* decision, bool allowed) {
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

bool navigation_decision_allowed(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request with no address is refused rather than checked.
  return uri != nullptr && navigation_allowed(uri);
}

bool response_decision_allowed(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response_decision));
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  // A response with no headers, or no Content-Disposition, is checked as an empty disposition, so
  // then only the type decides.
  return response_shown(webkit_response_policy_decision_is_mime_type_supported(response_decision),
                        disposition ? disposition : "");
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      settle(decision, navigation_decision_allowed(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      settle(decision, response_decision_allowed(decision));
      break;
    default:  // new windows, and any kind of decision this program doesn't know
      webkit_policy_decision_ignore(decision);
  }
  // Returning TRUE tells WebKit the decision is settled here, including the ignored kinds, so its
  // default handling does not run.
  return TRUE;
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

bool navigation_allowed(std::string_view uri) {
  return is_office_address(uri) || uri == kEmptyFrame;
}

bool response_shown(bool type_displayable, std::string_view content_disposition) {
  constexpr std::string_view kAttachment = "attachment";
  // Only the token before the first ';' counts: "Attachment ; filename=a.csv" gives "Attachment ",
  // trimmed to "Attachment", which matches regardless of case.
  std::string_view type = trim_blanks(content_disposition.substr(0, content_disposition.find(';')));
  bool attachment = type.size() == kAttachment.size() &&
                    g_ascii_strncasecmp(type.data(), kAttachment.data(), type.size()) == 0;
  return type_displayable && !attachment;
}

void keep_on_office_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
}

}  // namespace quorva
