/*
 * Drives HTTP load at a server on loopback. run_load starts one coroutine per connection and runs
 * them on client_threads threads. Each connection sends requests from the RequestMaker for as long
 * as Shared::another allows and records what it sees in its own Tally. Once every connection has
 * ended, the tallies are merged into a LoadResult whose latencies are sorted for percentile_ms.
 * phone_request builds a request; http_once makes one blocking exchange.
 */
#include "load_driver.hpp"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cmath>
#include <thread>

namespace quorva::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// What one connection saw.
struct Tally {
  std::vector<double> latencies_ms;
  std::map<unsigned, std::int64_t> statuses;
  std::int64_t marked = 0;
  std::string failure;
};

struct Shared {
  const LoadPlan& plan;
  const RequestMaker& make;
  tcp::endpoint server;
  std::atomic<std::int64_t> left;

  // With a stop flag, the count is ignored and requests go on until the flag is set. Otherwise
  // fetch_sub returns the value before the decrement, so with requests = 3 the calls across all
  // connections answer true exactly three times, then false.
  bool another() {
    if (plan.stop != nullptr) return !plan.stop->load();
    return left.fetch_sub(1) > 0;
  }
};

// Each connection is a phone of its own on the centre's network: an address of its own on loopback
// (127.1.0.1, 127.1.0.2, ...), as the server allows one address only a few connections.
tcp::endpoint phone_address(int index) {
  return {asio::ip::address_v4(0x7F010000u + 1u + static_cast<unsigned>(index)), 0};
}

asio::awaitable<void> connection(Shared& shared, int index, Tally& tally) {
  beast::error_code error;
  tcp::socket socket(co_await asio::this_coro::executor);
  socket.open(tcp::v4(), error);
  if (!error) socket.bind(phone_address(index), error);
  if (error) {
    tally.failure = "bind: " + error.message();
    co_return;
  }
  co_await socket.async_connect(shared.server, asio::redirect_error(asio::use_awaitable, error));
  if (error) {
    tally.failure = "connect: " + error.message();
    co_return;
  }
  socket.set_option(tcp::no_delay(true), error);
  // Kept across turns, since a keep-alive read may leave bytes of the next response in it.
  beast::flat_buffer buffer;
  for (std::int64_t turn = 0; shared.another(); ++turn) {
    HttpRequest request = shared.make(index, turn);
    const auto sent = Clock::now();
    co_await http::async_write(socket, request, asio::redirect_error(asio::use_awaitable, error));
    http::response<http::string_body> response;
    if (!error)
      co_await http::async_read(socket, buffer, response, asio::redirect_error(asio::use_awaitable, error));
    // A failed exchange ends only this connection. Its turn was already taken from `left`, so
    // answered can fall short of requests.
    if (error) {
      tally.failure = "exchange: " + error.message();
      co_return;
    }
    tally.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    if (shared.plan.answers != nullptr) ++*shared.plan.answers;
    ++tally.statuses[response.result_int()];
    if (!shared.plan.marker.empty() && response.body().find(shared.plan.marker) != std::string::npos)
      ++tally.marked;
  }
  socket.shutdown(tcp::socket::shutdown_both, error);
}

}  // namespace

double LoadResult::percentile_ms(double p) const {
  if (latencies_ms.empty()) return 0;
  // Uses the nearest rank on the sorted latencies. With 200 values, p = 99 gives rank 198, index
  // 197; p = 0 is clamped to rank 1, the smallest value.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(latencies_ms.size())));
  return latencies_ms[std::clamp<std::size_t>(rank, 1, latencies_ms.size()) - 1];
}

LoadResult run_load(std::uint16_t port, const LoadPlan& plan, const RequestMaker& make) {
  asio::io_context context(plan.client_threads);
  Shared shared{plan, make, {asio::ip::make_address("127.0.0.1"), port}, {plan.requests}};
  std::vector<Tally> tallies(static_cast<std::size_t>(plan.connections));
  for (int c = 0; c < plan.connections; ++c)
    asio::co_spawn(context, connection(shared, c, tallies[static_cast<std::size_t>(c)]), asio::detached);
  const auto began = Clock::now();
  std::vector<std::thread> threads;
  // The calling thread runs the context too, so there are client_threads threads in all. The
  // spawned coroutines only start inside run, after began is set.
  for (int t = 1; t < plan.client_threads; ++t)
    threads.emplace_back([&] { context.run(); });
  context.run();
  for (auto& thread : threads)
    thread.join();
  LoadResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  for (Tally& tally : tallies) {
    result.latencies_ms.insert(result.latencies_ms.end(), tally.latencies_ms.begin(),
                               tally.latencies_ms.end());
    for (const auto& [status, n] : tally.statuses)
      result.statuses[status] += n;
    result.marked += tally.marked;
    // Keeps the first failure in connection order.
    if (result.failure.empty()) result.failure = tally.failure;
  }
  result.answered = static_cast<std::int64_t>(result.latencies_ms.size());
  std::ranges::sort(result.latencies_ms);
  return result;
}

HttpRequest phone_request(http::verb method, std::string target, std::string body) {
  // 11 is HTTP/1.1. The host header stays fixed whatever the port, and only a POST carries the
  // body, with its length set by prepare_payload.
  HttpRequest request(method, target, 11);
  request.set(http::field::host, "127.0.0.1:8080");
  request.set(http::field::user_agent,
              "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36");
  request.keep_alive(true);
  if (method == http::verb::post) {
    request.set(http::field::content_type, "application/json");
    request.body() = std::move(body);
    request.prepare_payload();
  }
  return request;
}

std::pair<unsigned, std::string> http_once(std::uint16_t port, HttpRequest request) {
  asio::io_context context;
  tcp::socket socket(context);
  beast::error_code error;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
  // Status 0 with the error text marks a failed exchange, since real statuses are never 0.
  if (error) return {0, error.message()};
  request.keep_alive(false);
  http::write(socket, request, error);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!error) http::read(socket, buffer, response, error);
  if (error) return {0, error.message()};
  return {response.result_int(), response.body()};
}

}  // namespace quorva::bench
