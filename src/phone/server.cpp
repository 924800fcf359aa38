#include "phone/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

namespace quorva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr std::size_t kBodyLimit = 64 * 1024;

std::mutex status_mutex;
PhoneServerStatus status;

void record(bool running, std::optional<std::string> error) {
  std::lock_guard lock(status_mutex);
  status.running = running;
  status.last_error = std::move(error);
}

std::string bind_failure(const boost::system::error_code& error, std::uint16_t port) {
  if (error == asio::error::address_in_use)
    return "Port " + std::to_string(port) +
           " is being used by another program, so phones can't connect. Close that program and restart "
           "Quorva.";
  return "The phone server couldn't start: " + error.message();
}

http::response<http::string_body> not_found(const http::request<http::string_body>& request) {
  http::response<http::string_body> response(http::status::not_found, request.version());
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.keep_alive(request.keep_alive());
  response.body() = "Not found";
  response.prepare_payload();
  return response;
}

// FIXME: the phone app's files and the JSON interface are not served yet; every path answers 404.
asio::awaitable<void> serve_connection(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    stream.expires_after(kIdleTimeout);
    beast::error_code error;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
    if (error) break;
    auto response = not_found(parser.get());
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
    if (error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> run_phone_server(AppHandle app, std::uint16_t port) {
  (void)app;  // the handlers reach AppState through it once they exist
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  boost::system::error_code error;
  tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    record(false, bind_failure(error, port));
    co_return;
  }
  record(true, std::nullopt);
  for (;;) {
    tcp::socket socket(executor);
    co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      record(false, "The phone server stopped: " + error.message());
      co_return;
    }
    asio::co_spawn(executor, serve_connection(std::move(socket)), asio::detached);
  }
}

}  // namespace

PhoneServerStatus phone_server_status() {
  std::lock_guard lock(status_mutex);
  return status;
}

struct PhoneServer::Runtime {
  asio::io_context context{1};
  std::thread thread;
};

PhoneServer::PhoneServer(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

PhoneServer::~PhoneServer() {
  runtime_->context.stop();
  if (runtime_->thread.joinable()) runtime_->thread.join();
  // The runtime goes next: the tasks it still holds are destroyed with their sockets.
}

std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, std::uint16_t port) {
  auto runtime = std::make_unique<PhoneServer::Runtime>();
  asio::co_spawn(runtime->context, run_phone_server(std::move(app), port), asio::detached);
  runtime->thread = std::thread([context = &runtime->context] { context->run(); });
  return std::unique_ptr<PhoneServer>(new PhoneServer(std::move(runtime)));
}

}  // namespace quorva
