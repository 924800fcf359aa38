#include "shell/office_scheme.hpp"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "base/mime.hpp"

namespace quorva {
namespace {

constexpr char kScheme[] = "quorva";
constexpr std::string_view kHost = "app";

// What the handler needs; owned by the web context through its destroy notify.
struct OfficeSite {
  std::span<const EmbeddedFile> files;
  std::string csp;
};

// The office file a quorva:// address names, or nothing. "/" is the start page.
const EmbeddedFile* office_file_for(std::span<const EmbeddedFile> files, const char* uri) {
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return nullptr;
  const char* host = g_uri_get_host(parsed);
  if (!host || host != kHost) return nullptr;
  std::string_view path = g_uri_get_path(parsed);
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  return find_embedded(files, path);
}

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no office file at %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve_office_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto& site = *static_cast<const OfficeSite*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedFile* file = office_file_for(site.files, uri);
  if (!file) return finish_not_found(request, uri);

  const auto size = static_cast<gssize>(file->data.size());
  // The bytes live in the program for its whole life, so the stream borrows them.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(file->data.data(), size, nullptr);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  const std::string type(mime_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", site.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void free_site(gpointer data) {
  delete static_cast<OfficeSite*>(data);
}

}  // namespace

void register_office_scheme(WebKitWebContext* context, const ShellConfig& config) {
  auto* site = new OfficeSite{config.office_files, config.csp};
  webkit_web_context_register_uri_scheme(context, kScheme, serve_office_file, site, free_site);
  // Secure, so the page counts as a secure context; CORS-enabled, so its own fetches are allowed.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace quorva
