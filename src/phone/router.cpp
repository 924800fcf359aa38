/*
 * Turns one parsed phone request into a Reply. route_request cuts the query from the target and
 * looks for a route with exactly that path. A path that matches with the wrong method gets 405,
 * and HEAD is let through to a GET route. A path with no route is served from the built-in static
 * files, but only for GET and HEAD. The small helpers build replies whose cache_control is left
 * empty, and Exchange::header hands out views into the request's own header storage.
 */
#include <algorithm>
#include <boost/beast/core.hpp>

#include "phone/exchange.hpp"
#include "phone/static_files.hpp"

namespace quorva::phone_http {

// The Reply fields run status, content type, cache control, body, fixed bytes. An empty cache
// control leaves the server's own no-store default in place.
Reply json_reply(std::string json, unsigned status) {
  return {status, "application/json", "", std::move(json), {}};
}

Reply text_reply(unsigned status, std::string text) {
  return {status, "text/plain; charset=utf-8", "", std::move(text), {}};
}

Reply error_reply(const ApiError& error) {
  return json_reply(error.body(), error.status());
}

Reply refusal_reply(const BodyRefusal& refusal) {
  return text_reply(refusal.status, refusal.reason);
}

// No content type and no body, yet the server still writes Content-Length 0 for any status but
// 204.
Reply empty_reply(unsigned status) {
  return {status, "", "", "", {}};
}

// Rolls back a transaction left open, and ignores the rollback's result, so the database doesn't
// stay inside it for the next use.
void roll_back_open_transaction(db::Db& db) {
  if (db.in_transaction()) (void)db.exec("ROLLBACK");
}

// The view points into the request's field storage, so it is valid only while the request lives.
std::optional<std::string_view> Exchange::header(http::field field) const {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::string_view> Exchange::header(std::string_view name) const {
  auto it = request.find(boost::beast::string_view(name.data(), name.size()));
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

namespace {

// "/api/my-class?x=1" gives "/api/my-class". With no '?', find returns npos and substr keeps the
// whole target.
std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

Reply static_file(std::string_view path) {
  // An empty path is looked up as "/". The file's bytes go in the fixed slot with an empty body,
  // so the response sends them as they are.
  const StaticFile* file = find_static_file(path.empty() ? "/" : path);
  if (file == nullptr) return text_reply(404, "Not found");
  Reply reply{200, std::string(file->content_type), std::string(file->cache_control), "", file->bytes};
  return reply;
}

}  // namespace

asio::awaitable<Reply> route_request(Exchange& exchange) {
  const auto target = exchange.request.target();
  const std::string_view path = path_of(std::string_view(target.data(), target.size()));
  const http::verb method = exchange.request.method();
  const bool reads = method == http::verb::get || method == http::verb::head;
  const auto routes = phone_routes();
  auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.path == path; });
  if (route != routes.end()) {
    const bool matches =
        method == route->method || (method == http::verb::head && route->method == http::verb::get);
    if (!matches) co_return empty_reply(405);
    co_return co_await route->handler(exchange);
  }
  // A POST or other write to an unknown path answers 405, not 404.
  if (!reads) co_return empty_reply(405);
  co_return static_file(path);
}

}  // namespace quorva::phone_http
