#include "phone/server.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "phone/clients.hpp"
#include "phone/exchange.hpp"

namespace quorva {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using phone_http::Reply;

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'";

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

// What a read that failed is answered with. A read cut short or timed out gets no answer at all:
// any 4xx would make the phone set its record aside as refused.
std::optional<Reply> refusal_for(const beast::error_code& error) {
  if (error == http::error::header_limit)
    return phone_http::text_reply(431, "The request's headers are too large.");
  if (error == http::error::body_limit)
    return phone_http::text_reply(413, "The request's body is too large.");
  if (error.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  if (error == http::error::end_of_stream || error == http::error::partial_message ||
      error == http::error::short_read || error == http::error::need_more)
    return std::nullopt;
  return phone_http::text_reply(400, "The request can't be read.");
}

template <class Fields>
void security_headers(Fields& fields) {
  fields.set("x-content-type-options", "nosniff");
  fields.set("x-frame-options", "DENY");
  fields.set("referrer-policy", "no-referrer");
  fields.set("content-security-policy", kContentSecurityPolicy);
  if (fields.find(http::field::cache_control) == fields.end())
    fields.set(http::field::cache_control, "no-store");
}

http::response<http::span_body<const char>> response_of(const Reply& reply, unsigned version, bool head,
                                                        bool keep_alive) {
  http::response<http::span_body<const char>> response(static_cast<http::status>(reply.status), version);
  if (!reply.content_type.empty())
    response.set(http::field::content_type, beast::string_view(reply.content_type));
  if (!reply.cache_control.empty())
    response.set(http::field::cache_control, beast::string_view(reply.cache_control));
  security_headers(response);
  const std::string_view bytes = reply.body.empty() ? reply.fixed : std::string_view(reply.body);
  if (reply.status != 204) response.content_length(bytes.size());
  if (!head) response.body() = {bytes.data(), bytes.size()};
  response.keep_alive(keep_alive);
  return response;
}

// Reads one request whose first bytes are in the buffer. The parser holds each piece it is handed to
// the header limit, but a header sent in many small lines reaches it in many pieces; the whole header
// is counted here.
asio::awaitable<beast::error_code> read_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                http::request_parser<http::string_body>& parser,
                                                std::size_t header_limit) {
  beast::error_code error;
  std::size_t header_bytes = 0;
  while (!parser.is_header_done()) {
    if (buffer.size() > 0) {
      parser.header_limit(static_cast<std::uint32_t>(header_limit - header_bytes));
      const std::size_t used = parser.put(buffer.data(), error);
      buffer.consume(used);
      header_bytes += used;
      if (header_bytes > header_limit) co_return http::error::header_limit;
      if (error != http::error::need_more) {
        if (error) co_return error;
        continue;
      }
    }
    const std::size_t got = co_await stream.async_read_some(buffer.prepare(4096),
                                                            asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return error;
    buffer.commit(got);
  }
  if (!parser.is_done())
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
  co_return error;
}

// Whether the peer has closed or reset the connection. A peek at an open one finds nothing yet, or the
// bytes of a next request; the socket is left non-blocking, which its asynchronous reads don't mind.
bool peer_hung_up(tcp::socket& socket) {
  beast::error_code error;
  socket.non_blocking(true, error);
  char byte = 0;
  if (!error) (void)socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
  return error && error != asio::error::would_block;
}

// One connection's stream, and what is asked of it from elsewhere on its strand: to make room for a
// newer connection of its client.
struct OpenConnection {
  explicit OpenConnection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool waiting = false;  // for its next request, none of which has been read
  bool closing = false;  // no more requests once the one being answered is answered
};

// Closes the connection, on its strand, to make room: now while it waits with nothing come in, else
// once its answer is written, so no request that reached it goes unanswered.
ClientConnections::Close closer_of(const std::shared_ptr<OpenConnection>& connection) {
  return [weak = std::weak_ptr(connection), strand = connection->stream.get_executor()] {
    asio::post(strand, [weak] {
      auto open = weak.lock();
      if (!open) return;
      open->closing = true;
      beast::error_code error;
      if (open->waiting && open->stream.socket().available(error) == 0) open->stream.cancel();
    });
  };
}

// A place on the server held by one connection, given back when the connection ends.
class ConnectionSlot {
 public:
  ConnectionSlot(std::atomic<std::size_t>& count, ClientConnections& clients, const ClientKey& client,
                 std::uint64_t id)
      : count_(&count), clients_(&clients), client_(client), id_(id) {
    ++count;
  }
  ConnectionSlot(ConnectionSlot&& other) noexcept
      : count_(std::exchange(other.count_, nullptr)),
        clients_(other.clients_),
        client_(other.client_),
        id_(other.id_) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (count_ == nullptr) return;
    --*count_;
    clients_->give_back(client_, id_);
  }
  void waiting() { clients_->waiting(client_, id_); }
  void answering() { clients_->answering(client_, id_); }

 private:
  std::atomic<std::size_t>* count_;
  ClientConnections* clients_;
  ClientKey client_;
  std::uint64_t id_;
};

// Only a listening socket that is broken ends serving. Every other accept error is one connection's
// (reset, timed out or refused by a firewall before it was taken, a protocol the kernel hands on), or
// descriptors, buffers or memory running short for a while: waited out, then accepted again.
bool accept_error_stops(const beast::error_code& error) {
  static constexpr int kBrokenListener[] = {EBADF, EFAULT, EINVAL, ENOTSOCK};
  return error.category() == boost::system::system_category() &&
         std::ranges::count(kBrokenListener, error.value()) > 0;
}

// How long the accept loop waits after an error that passes, for descriptors or memory to come free.
constexpr std::chrono::milliseconds kAcceptPause{200};

}  // namespace

struct PhoneServer::Runtime {
  Runtime(AppHandle app, PhoneServerConfig chosen)
      : config(std::move(chosen)),
        jobs(static_cast<std::size_t>(std::max(1, config.job_threads))),
        state{std::move(app), jobs, {}, SignInThrottle(config.throttle_clock)},
        context(std::max(1, config.io_threads)),
        acceptor(context) {}

  // Declared so that what the connections' frames touch outlives the runtime that destroys them.
  PhoneServerConfig config;
  std::atomic<std::size_t> connections{0};
  ClientConnections clients;
  asio::thread_pool jobs;
  phone_http::ServerState state;
  asio::io_context context;
  tcp::acceptor acceptor;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;

  // A place for the connection, or nothing when the server holds its most or the client its most busy.
  std::optional<ConnectionSlot> take_place(const ClientKey& client,
                                           const std::shared_ptr<OpenConnection>& connection);
  std::chrono::milliseconds idle_timeout() const;
  asio::awaitable<void> serve(std::shared_ptr<OpenConnection> connection, asio::ip::address peer,
                              ConnectionSlot slot);
  // Serves the accepted socket, or closes it when there is no place for it.
  void start_serving(tcp::socket socket);
  asio::awaitable<void> accept_loop();
};

std::optional<ConnectionSlot> PhoneServer::Runtime::take_place(
    const ClientKey& client, const std::shared_ptr<OpenConnection>& connection) {
  if (connections >= config.max_connections) return std::nullopt;
  auto place =
      clients.take(client, config.max_per_client, closer_of(connection), std::chrono::steady_clock::now());
  if (!place) return std::nullopt;
  if (place->make_room) place->make_room();
  return std::optional<ConnectionSlot>(std::in_place, connections, clients, client, place->id);
}

// Idle connections hold places that phones need: once three quarters are taken, a connection that
// starts waiting waits less.
std::chrono::milliseconds PhoneServer::Runtime::idle_timeout() const {
  return connections * 4 >= config.max_connections * 3 ? config.busy_idle_timeout : config.idle_timeout;
}

asio::awaitable<void> PhoneServer::Runtime::serve(std::shared_ptr<OpenConnection> connection,
                                                  asio::ip::address peer, ConnectionSlot slot) {
  beast::error_code error;
  beast::tcp_stream& stream = connection->stream;
  beast::flat_buffer buffer;
  for (;;) {
    if (buffer.size() == 0) {
      if (connection->closing) break;
      slot.waiting();
      connection->waiting = true;
      stream.expires_after(idle_timeout());
      const std::size_t got = co_await stream.async_read_some(
          buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, error));
      connection->waiting = false;
      slot.answering();
      if (error) break;
      buffer.commit(got);
    }
    http::request_parser<http::string_body> parser;
    parser.body_limit(config.body_limit);
    stream.expires_after(config.read_deadline);
    error = co_await read_request(stream, buffer, parser, config.header_limit);
    Reply reply;
    bool keep_alive = false;
    bool head = false;
    unsigned version = 11;
    if (error) {
      auto refusal = refusal_for(error);
      if (!refusal) break;
      reply = std::move(*refusal);
    } else {
      const auto& request = parser.get();
      phone_http::Exchange exchange{request, peer, state,
                                    [&stream] { return peer_hung_up(stream.socket()); }};
      reply = co_await phone_http::route_request(exchange);
      keep_alive = request.keep_alive() && !connection->closing;
      head = request.method() == http::verb::head;
      version = request.version();
    }
    auto response = response_of(reply, version, head, keep_alive);
    stream.expires_after(config.idle_timeout);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
    if (error || !keep_alive) break;
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, error);
}

void PhoneServer::Runtime::start_serving(tcp::socket socket) {
  beast::error_code error;
  const auto peer = socket.remote_endpoint(error).address();
  if (error) return;
  auto connection = std::make_shared<OpenConnection>(std::move(socket));
  auto slot = take_place(client_key(peer), connection);
  if (!slot) {
    connection->stream.socket().close(error);
    return;
  }
  auto executor = connection->stream.get_executor();
  asio::co_spawn(executor, serve(std::move(connection), peer, std::move(*slot)), asio::detached);
}

asio::awaitable<void> PhoneServer::Runtime::accept_loop() {
  asio::steady_timer pause(context);
  for (;;) {
    beast::error_code error = config.accept_fault ? config.accept_fault() : beast::error_code();
    tcp::socket socket(asio::make_strand(context));
    if (!error) co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) co_return;
    if (!error) {
      start_serving(std::move(socket));
    } else if (accept_error_stops(error)) {
      record(false, "The phone server stopped: " + error.message());
      co_return;
    } else {
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
  }
}

void write_json(JsonWriter& out, const PhoneServerStatus& value) {
  out.begin_object();
  out.field("running", value.running)
      .field("error", value.last_error)
      .field("lastPhone", value.last_phone_seen);
  out.end_object();
}

PhoneServerStatus phone_server_status() {
  std::lock_guard lock(status_mutex);
  return status;
}

void note_phone_seen() {
  std::string now = now_stamp();
  std::lock_guard lock(status_mutex);
  status.last_phone_seen = std::move(now);
}

PhoneServer::PhoneServer(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

PhoneServer::~PhoneServer() {
  runtime_->context.stop();
  for (auto& thread : runtime_->threads)
    thread.join();
  // Running and queued jobs finish before the connections' frames, which they answer, are destroyed.
  runtime_->jobs.join();
  if (runtime_->port != 0) record(false, std::nullopt);
}

std::uint16_t PhoneServer::port() const {
  return runtime_->port;
}

std::unique_ptr<PhoneServer> start_phone_server(AppHandle app, PhoneServerConfig config) {
  auto runtime = std::make_unique<PhoneServer::Runtime>(std::move(app), std::move(config));
  boost::system::error_code error;
  const auto address = asio::ip::make_address(runtime->config.address, error);
  tcp::endpoint endpoint(address, runtime->config.port);
  auto& acceptor = runtime->acceptor;
  if (!error) acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  // Else Asio meets ECONNABORTED and EPROTO by waiting for the next new connection, and those already
  // queued wait with it.
  if (!error) acceptor.set_option(asio::socket_base::enable_connection_aborted(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    record(false, bind_failure(error, runtime->config.port));
    return std::unique_ptr<PhoneServer>(new PhoneServer(std::move(runtime)));
  }
  runtime->port = acceptor.local_endpoint().port();
  record(true, std::nullopt);
  asio::co_spawn(runtime->context, runtime->accept_loop(), asio::detached);
  for (int i = 0; i < std::max(1, runtime->config.io_threads); ++i)
    runtime->threads.emplace_back([context = &runtime->context] { context->run(); });
  return std::unique_ptr<PhoneServer>(new PhoneServer(std::move(runtime)));
}

}  // namespace quorva
