#pragma once
#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "phone/api_error.hpp"
#include "phone/json_body.hpp"
#include "phone/sessions.hpp"
#include "phone/sign_in_throttle.hpp"

// What the phone server's connections and its request handlers share.
namespace quorva::phone_http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Request = http::request<http::string_body>;

// An answer before the security headers are added.
struct Reply {
  unsigned status = 200;
  std::string content_type;
  std::string cache_control;  // empty: the handler sets none
  std::string body;
  std::string_view fixed;  // bytes held by the program, answered without a copy
};

Reply json_reply(std::string json, unsigned status = 200);
Reply text_reply(unsigned status, std::string text);
Reply error_reply(const ApiError& error);
Reply refusal_reply(const BodyRefusal& refusal);
Reply empty_reply(unsigned status);

// The state every handler shares.
struct ServerState {
  AppHandle app;
  asio::thread_pool& jobs;
  PhoneSessions sessions;
  SignInThrottle sign_ins;
};

// One request being answered.
struct Exchange {
  const Request& request;
  asio::ip::address peer;
  ServerState& server;
  // Whether the phone has closed the connection the request came on.
  std::function<bool()> connection_closed = [] { return false; };
  // The header's value, or nothing when it is missing.
  std::optional<std::string_view> header(http::field field) const;
  std::optional<std::string_view> header(std::string_view name) const;
};

// Rolls back a transaction an exception left open, so the next job starts clean.
void roll_back_open_transaction(db::Db& db);

// Runs the work on the connection now, holding the database mutex throughout; an exception is the
// Internal error and never leaves a transaction open. Phone jobs queue in the background lane, so an
// office command waits for at most the job that holds the mutex.
template <class T, class Work>
std::expected<T, ApiError> guarded_job(const AppHandle& app, Work& work) {
  auto state = app.state();  // found anew: a restore replaces the connection
  if (!state) return std::unexpected(ApiError::internal());
  auto db = state->db.lock(Lane::Background);
  if (!*db) return std::unexpected(ApiError::internal());
  try {
    std::expected<T, AppError> result = work(*state, **db);
    if (!result) return std::unexpected(ApiError::app(std::move(result).error()));
    return std::move(*result);
  } catch (...) {
    roll_back_open_transaction(**db);
    return std::unexpected(ApiError::internal());
  }
}

// Runs work(AppState&, db::Db&) -> std::expected<T, AppError> as one job on the blocking pool, so
// that no thread of the runtime waits on the database mutex.
template <class T, class Work>
asio::awaitable<std::expected<T, ApiError>> run_job(ServerState& server, Work work) {
  co_return co_await asio::co_spawn(
      server.jobs.get_executor(),
      [&server, &work]() -> asio::awaitable<std::expected<T, ApiError>> {
        co_return guarded_job<T>(server.app, work);
      },
      asio::use_awaitable);
}

// Runs work() on the blocking pool without the database mutex: slow work that needs no database.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_unlocked(ServerState& server, Work work) {
  co_return co_await asio::co_spawn(
      server.jobs.get_executor(),
      [&work]() -> asio::awaitable<std::invoke_result_t<Work&>> { co_return work(); }, asio::use_awaitable);
}

// A request's handler.
using Handler = asio::awaitable<Reply> (*)(Exchange&);

// The route of an exact path, or nothing for the static files' fallback.
struct Route {
  http::verb method;
  std::string_view path;
  Handler handler;
};
// The routes, in the order they are registered.
std::span<const Route> phone_routes();

// The reply to a request: its route, 405 for another method, else a static file or 404.
asio::awaitable<Reply> route_request(Exchange& exchange);

}  // namespace quorva::phone_http
