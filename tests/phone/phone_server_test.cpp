/*
 * Tests the phone HTTP server end to end through the fixture, with a few direct checks of the JSON
 * body reader, the token helpers and job running. The process-wide accept override lets a test
 * make one accept(2) fail while a connection is queued, and it counts accepts that found nothing
 * queued, so a test can tell when the server is waiting. The raw_exchange,
 * closed_unanswered_within and answered_on helpers drive sockets by hand where the fixture's
 * clients would hide closes or malformed bytes. Tests that call start() with a config restart the
 * server with those limits before they connect.
 */
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/embedded.hpp"
#include "base/result.hpp"
#include "phone/exchange.hpp"
#include "phone/json_body.hpp"
#include "phone/phone_server_fixture.hpp"
#include "phone/tokens.hpp"

namespace quorva::test {
// The error the next call of accept(2) in this process meets before it takes a connection, or 0.
std::atomic<int> accept_failures_to_give{0};
// Calls of accept(2) in this process that found no connection queued.
std::atomic<int> accepts_found_none{0};
}  // namespace quorva::test

// Stands in for the C library's accept, which Asio calls, so a test can fail one as the kernel does
// when a queued connection was reset: only with a connection queued, and those behind it stay queued.
extern "C" int accept(int listener, sockaddr* address, socklen_t* length) {
  // A zero timeout makes poll only look at whether a connection is queued, without blocking.
  pollfd queued{listener, POLLIN, 0};
  // The error is given only while a connection is queued, so the failure matches a queued
  // connection that was reset and the ones behind it stay in the queue.
  if (quorva::test::accept_failures_to_give != 0 && ::poll(&queued, 1, 0) == 1) {
    // exchange(0) takes the error once, so the next call goes through; if another call already
    // took it, errno becomes 0 and this call goes on to a real accept.
    errno = quorva::test::accept_failures_to_give.exchange(0);
    if (errno != 0) return -1;
  }
  // accept4 with no flags behaves as accept and does not call back into this override.
  const int accepted = ::accept4(listener, address, length, 0);
  // On a non-blocking listener, EAGAIN means nothing was queued;
  // AConnectionAbortedInTheQueueLeavesTheNextOneAnswered waits for this count to show that the
  // server is waiting for a connection.
  if (accepted < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++quorva::test::accepts_found_none;
  return accepted;
}

namespace quorva::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using http::verb;

constexpr const char* kCsp =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'";

// Every answer, whether a file, a refusal or an error, must carry these headers; only
// cache-control differs by route.
void expect_security_headers(const HttpAnswer& answer, const std::string& cache) {
  EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(answer.header("x-frame-options"), "DENY");
  EXPECT_EQ(answer.header("referrer-policy"), "no-referrer");
  EXPECT_EQ(answer.header("content-security-policy"), kCsp);
  EXPECT_EQ(answer.header("cache-control"), cache);
}

std::string phone_file(const std::string& path) {
  const EmbeddedFile* file = find_embedded(embedded_phone_app(), path);
  return file != nullptr ? std::string(file->data) : "";
}

// Sends the bytes, then gives all the server sent before it closed the connection.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  // With no bytes the client sends nothing, which is how a silent client is simulated.
  if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
  std::string received;
  boost::system::error_code error;
  char chunk[4096];
  // Reads until an error, end of stream included, so the function returns only once the server has
  // closed the connection, and a test that gets "" knows the server closed without answering.
  for (;;) {
    const std::size_t got = socket.read_some(asio::buffer(chunk), error);
    if (error) break;
    received.append(chunk, got);
  }
  return received;
}

using PhoneServer = PhoneServerFixture;

// The cases cover case-sensitive names, a trailing slash, a bare directory, an unknown file and a
// ".." path, all refused. A query string is ignored when the file is matched.
TEST_F(PhoneServer, ServesTheSixFilesAndRefusesEveryOtherPath) {
  struct Case {
    const char* target;
    unsigned status;
    const char* file;  // empty: "Not found"
    const char* type;
    const char* cache;
  };
  const Case cases[] = {
      {"/", 200, "index.html", "text/html; charset=utf-8", "no-cache"},
      {"/index.html", 200, "index.html", "text/html; charset=utf-8", "no-cache"},
      {"/index.html?v=2", 200, "index.html", "text/html; charset=utf-8", "no-cache"},
      {"/app.js", 200, "app.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/styles.css", 200, "styles.css", "text/css; charset=utf-8", "no-cache"},
      {"/sw.js", 200, "sw.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/icons/icon-192.png", 200, "icons/icon-192.png", "image/png", "max-age=86400"},
      {"/icons/icon-512.png", 200, "icons/icon-512.png", "image/png", "max-age=86400"},
      {"/App.js", 404, "", "text/plain; charset=utf-8", "no-store"},
      {"/app.js/", 404, "", "text/plain; charset=utf-8", "no-store"},
      {"/icons/", 404, "", "text/plain; charset=utf-8", "no-store"},
      {"/favicon.ico", 404, "", "text/plain; charset=utf-8", "no-store"},
      {"/../index.html", 404, "", "text/plain; charset=utf-8", "no-store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpAnswer answer = http_get(port(), c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("content-type"), c.type);
    // An empty file name picks the plain "Not found" body that refusals carry.
    EXPECT_EQ(answer.body, *c.file ? phone_file(c.file) : "Not found");
    expect_security_headers(answer, c.cache);
  }
  EXPECT_GT(phone_file("icons/icon-512.png").size(), 1000u);
}

// HEAD must give exactly GET's headers with no body, on a file and on an API route.
TEST_F(PhoneServer, HeadAnswersLikeGetWithoutABody) {
  const HttpAnswer get = http_get(port(), "/");
  const HttpAnswer head = http_request(port(), verb::head, "/");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.headers, get.headers);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(http_request(port(), verb::head, "/api/centre").status, 200u);
}

// Wrong methods give 405 on API routes and on files, and also on a path that matches nothing; each
// comes with an empty body and no-store.
TEST_F(PhoneServer, AnotherMethodOnARouteOrAFileIs405) {
  const std::pair<verb, const char*> cases[] = {
      {verb::post, "/api/centre"},    {verb::post, "/app.js"},     {verb::get, "/api/login"},
      {verb::put, "/api/attendance"}, {verb::delete_, "/nowhere"}, {verb::post, "/manifest.webmanifest"},
  };
  for (const auto& [method, target] : cases) {
    SCOPED_TRACE(target);
    const HttpAnswer answer =
        http_request(port(), method, target, {{"Content-Type", "application/json"}}, "{}");
    EXPECT_EQ(answer.status, 405u);
    EXPECT_EQ(answer.body, "");
    expect_security_headers(answer, "no-store");
  }
}

TEST_F(PhoneServer, RefusalsOfTheHttpLayerCarryTheSecurityHeaders) {
  // The body limit of 1024 makes the 2000-space body give 413. The 9000-byte pad is over the
  // 8192-byte header limit that TheHeaderLimitHoldsForTheWholeHeaderHoweverItIsCut tests, so it
  // gives 431.
  start({.body_limit = 1024});
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
  };
  const Case cases[] = {
      {"not json", {{"Content-Type", "text/plain"}}, R"({"teacherId":1,"pin":"1234"})", 415},
      {"no content type", {}, R"({"teacherId":1,"pin":"1234"})", 415},
      {"bad syntax", {{"Content-Type", "application/json"}}, R"({"teacherId":1,)", 400},
      {"bad utf-8", {{"Content-Type", "application/json"}}, "{\"teacherId\":1,\"pin\":\"\xff\"}", 400},
      {"wrong shape", {{"Content-Type", "application/json"}}, R"({"teacherId":"1","pin":"1234"})", 422},
      {"body too large", {{"Content-Type", "application/json"}}, std::string(2000, ' '), 413},
      {"headers too large",
       {{"Content-Type", "application/json"}, {"X-Pad", std::string(9000, 'a')}},
       "{}",
       431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = http_request(port(), verb::post, "/api/login", c.headers, c.body);
    EXPECT_EQ(answer.status, c.status);
    // Only refusals other than 413 and 431 are checked for a plain-text content type.
    if (c.status != 413 && c.status != 431) {
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    }
    expect_security_headers(answer, "no-store");
  }
  // None of the refused sign-ins may have stored a device.
  EXPECT_EQ(count("SELECT count(*) FROM teacher_devices"), 0);
  const HttpAnswer unauthorised = http_get(port(), "/api/me");
  EXPECT_EQ(unauthorised.status, 401u);
  EXPECT_EQ(unauthorised.body, R"({"kind":"failed","message":"Please sign in again."})");
  expect_security_headers(unauthorised, "no-store");
}

// A request with both Content-Length and chunked framing is ambiguous, so it must be refused with
// 400. The raw reply is checked so the lower-case header spelling is seen as sent.
TEST_F(PhoneServer, ContentLengthWithChunkedIsRefusedAndClosed) {
  const std::string reply = raw_exchange(
      port(),
      "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
  EXPECT_NE(reply.find("x-frame-options: DENY"), std::string::npos);
}

TEST_F(PhoneServer, DeepNestingWithinTheBodyLimitIsRefusedWithoutACrash) {
  // About 60,000 bracket bytes nest far deeper than a recursive parser could handle on its stack.
  // The request must get 422, and the next request on the server must still be answered.
  const std::string deep = "{\"absent\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
  const HttpAnswer answer = http_post_json(port(), "/api/attendance", deep, {{"X-Device", "abc"}});
  EXPECT_EQ(answer.status, 422u);
  EXPECT_EQ(http_get(port(), "/app.js").status, 200u);
}

TEST_F(PhoneServer, ASlowOrSilentClientIsCutWithoutAnAnswer) {
  // Both timeouts are set at 300 ms. Each raw_exchange returns only after the server closes, so
  // the third case also shows the idle close that follows the answer.
  start({.read_deadline = std::chrono::milliseconds(300), .idle_timeout = std::chrono::milliseconds(300)});
  // Silent: nothing comes, nothing is answered.
  EXPECT_EQ(raw_exchange(port(), ""), "");
  // Slow: the request's first bytes arrive, the rest never does within the deadline.
  EXPECT_EQ(raw_exchange(port(), "POST /api/attendance HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{"),
            "");
  // A kept-alive connection answers, then closes when it stays idle.
  const std::string kept = raw_exchange(port(), "GET /sw.js HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(kept.starts_with("HTTP/1.1 200")) << kept;
}

TEST_F(PhoneServer, ConnectionsBeyondTheCapAreClosed) {
  // The sleeps give the server time to accept the two held sockets, and later to see that they are
  // gone, before the next connection is judged.
  start({.max_connections = 2});
  asio::io_context context;
  std::vector<asio::ip::tcp::socket> held;
  for (int i = 0; i < 2; ++i) {
    held.emplace_back(context);
    held.back().connect({asio::ip::make_address("127.0.0.1"), port()});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(raw_exchange(port(), "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"), "");
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http_get(port(), "/app.js").status, 200u);
}

// True when the server closes the connection within the wait without sending anything.
bool closed_unanswered_within(asio::ip::tcp::socket& socket, std::chrono::milliseconds wait) {
  // A timeout leaves poll at 0, which means the socket is still open. A zero wait checks its state
  // without waiting.
  pollfd ready{socket.native_handle(), POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte = 0;
  // recv gives 0 at end of stream and less than 0 on a reset; a byte received means the server
  // answered, so the result is false.
  return ::recv(socket.native_handle(), &byte, 1, 0) <= 0;
}

TEST_F(PhoneServer, OneAddressHoldingHundredsOfIdleConnectionsLeavesOtherAddressesServed) {
  // The default per-address limit, which the 600 connections far exceed.
  const std::size_t per_client = PhoneServerConfig{}.max_per_client;
  asio::io_context context;
  std::vector<asio::ip::tcp::socket> idle;
  for (int i = 0; i < 600; ++i)
    idle.push_back(connect_from(context, "127.0.0.1", port()));
  // The server takes them in order, so once the last is closed every one before it has been seen.
  // New and silent, none of them may give its place up yet.
  ASSERT_TRUE(closed_unanswered_within(idle.back(), std::chrono::seconds(10)));
  // The last socket is left out because it has already been seen closed. Exactly per_client of the
  // earlier ones should still be open.
  const auto still_open = std::count_if(idle.begin(), idle.end() - 1, [](asio::ip::tcp::socket& socket) {
    return !closed_unanswered_within(socket, std::chrono::milliseconds(0));
  });
  EXPECT_EQ(still_open, static_cast<std::ptrdiff_t>(per_client));
  // A request from another loopback address is still served.
  EXPECT_EQ(http_request(port(), verb::get, "/app.js", {}, "", "127.0.0.1", "127.0.0.2").status, 200u);
  // One more connection from the full address is closed.
  auto more = connect_from(context, "127.0.0.1", port());
  EXPECT_TRUE(closed_unanswered_within(more, std::chrono::seconds(10)));
}

// Sends a GET of /sw.js on the kept-alive connection and reads its whole answer.
bool answered_on(asio::ip::tcp::socket& socket) {
  // A failed write leaves its error in error; the read then fails too, so any failure or a non-200
  // status gives false.
  boost::system::error_code error;
  asio::write(socket, asio::buffer(std::string("GET /sw.js HTTP/1.1\r\nHost: x\r\n\r\n")), error);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response, error);
  return !error && response.result_int() == 200;
}

TEST_F(PhoneServer, AtItsLimitAnAddressGivesUpAConnectionKeptOpenNotOneBeingAnswered) {
  // Two places per address: kept sits idle after its answer, while answering has sent a partial
  // body and is being read.
  start({.max_per_client = 2});
  asio::io_context context;
  auto kept = connect_from(context, "127.0.0.1", port());
  ASSERT_TRUE(answered_on(kept));
  auto answering = connect_from(context, "127.0.0.1", port());
  asio::write(answering,
              asio::buffer(std::string("POST /api/attendance HTTP/1.1\r\nHost: x\r\n"
                                       "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{")));
  // The kept connection starts to wait just after its answer is out; a newcomer before that is turned away.
  std::optional<asio::ip::tcp::socket> newcomer;
  // The retries, at most 100, 20 ms apart, wait until kept has started waiting idle. Only then can
  // the address give it up to a newcomer.
  for (int tries = 0; tries < 100 && !newcomer; ++tries) {
    auto socket = connect_from(context, "127.0.0.1", port());
    if (answered_on(socket))
      newcomer.emplace(std::move(socket));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(newcomer);
  EXPECT_TRUE(closed_unanswered_within(kept, std::chrono::seconds(10)));
  // The one being answered is answered.
  asio::write(answering, asio::buffer(std::string("}")));
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(answering, buffer, response);
  EXPECT_EQ(response.result_int(), 422u);
}

TEST_F(PhoneServer, NearTheLimitAConnectionThatWaitsIdleIsClosedSooner) {
  // A 60 s idle timeout normally, but 200 ms once the server is near its cap of 8. Four
  // connections come from one address and one from another.
  start({.idle_timeout = std::chrono::seconds(60),
         .max_connections = 8,
         .max_per_client = 4,
         .busy_idle_timeout = std::chrono::milliseconds(200)});
  asio::io_context context;
  std::vector<asio::ip::tcp::socket> idle;
  for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.3"})
    idle.push_back(connect_from(context, from, port()));
  // The sleep lets the first five be accepted while the server is still quiet, so they keep the
  // long timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The sixth of eight places: this one waits only briefly, those that came while it was quiet wait on.
  auto late = connect_from(context, "127.0.0.4", port());
  EXPECT_TRUE(closed_unanswered_within(late, std::chrono::seconds(10)));
  for (auto& socket : idle)
    EXPECT_FALSE(closed_unanswered_within(socket, std::chrono::milliseconds(0)));
  // A request from a fifth address is still served.
  EXPECT_EQ(http_request(port(), verb::get, "/app.js", {}, "", "127.0.0.1", "127.0.0.5").status, 200u);
}

// A GET of /app.js whose header, from the request line to the blank line after the last field, is
// exactly total bytes, in lines of about line_bytes.
std::string request_with_header_of(std::size_t total, std::size_t line_bytes) {
  std::string head = "GET /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  // The 2 bytes held back are the final blank line. total must be more than the 50-byte start plus
  // those 2.
  std::size_t left = total - head.size() - 2;
  for (std::size_t i = 0; left > 0; ++i) {
    // Lines are line_bytes long while at least two lines' worth is left, and then all the rest
    // goes in one line. For example, 8192 with 4000-byte lines leaves 8140 to fill, which becomes
    // a line of 4000 and a line of 4140.
    const std::size_t bytes = left >= 2 * line_bytes ? line_bytes : left;
    const std::string name = "X-" + std::to_string(i);
    // Each line is its name, ": ", the padding and CRLF, so the padding is bytes less the name and
    // 4. bytes must exceed name.size() + 4.
    head += name + ": " + std::string(bytes - name.size() - 4, 'a') + "\r\n";
    left -= bytes;
  }
  return head + "\r\n";
}

TEST_F(PhoneServer, TheHeaderLimitHoldsForTheWholeHeaderHoweverItIsCut) {
  struct Case {
    std::size_t total;
    std::size_t line_bytes;
    const char* status_line;
  };
  // 8192 bytes pass and 8193 are refused, whether cut into 11-byte lines or put in one line of
  // 8141 bytes.
  const Case cases[] = {
      {8192, 11, "HTTP/1.1 200"},   {8193, 11, "HTTP/1.1 431"},   {9800, 11, "HTTP/1.1 431"},
      {8192, 4000, "HTTP/1.1 200"}, {8193, 8000, "HTTP/1.1 431"}, {12288, 11, "HTTP/1.1 431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " bytes in lines of " + std::to_string(c.line_bytes));
    const std::string request = request_with_header_of(c.total, c.line_bytes);
    // Confirms that the builder hit the exact size before the server is judged on it.
    ASSERT_EQ(request.size(), c.total);
    const std::string reply = raw_exchange(port(), request);
    EXPECT_TRUE(reply.starts_with(c.status_line)) << reply.substr(0, 40);
  }
}

TEST_F(PhoneServer, APortInUseLeavesTheOfficeWorking) {
  // A second server on the port already in use reports port 0 and leaves the status stopped, with
  // a message for the user.
  auto second = start_phone_server(app_, {.address = "127.0.0.1", .port = port()});
  EXPECT_EQ(second->port(), 0);
  const PhoneServerStatus status = phone_server_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.last_error, "Port " + std::to_string(port()) +
                                   " is being used by another program, so phones can't connect. Close that "
                                   "program and restart Quorva.");
  // Dropping the failed server must leave the app and the first server working.
  second.reset();
  EXPECT_TRUE(call("app_info").starts_with("{\"ok\":"));
  EXPECT_EQ(http_get(port(), "/app.js").status, 200u);
}

TEST_F(PhoneServer, AnAcceptErrorThatPassesIsWaitedOutAndAnyOtherStopsTheServer) {
  struct Case {
    const char* name;
    int error;
    bool passes;
  };
  const Case cases[] = {
      {"EMFILE", EMFILE, true},
      {"ENFILE", ENFILE, true},
      {"ENOBUFS", ENOBUFS, true},
      {"ENOMEM", ENOMEM, true},
      {"ECONNABORTED", ECONNABORTED, true},
      {"ENETDOWN", ENETDOWN, true},
      {"EPROTO", EPROTO, true},
      {"ENOPROTOOPT", ENOPROTOOPT, true},
      {"EHOSTDOWN", EHOSTDOWN, true},
      {"ENONET", ENONET, true},
      {"EHOSTUNREACH", EHOSTUNREACH, true},
      {"EOPNOTSUPP", EOPNOTSUPP, true},
      {"ENETUNREACH", ENETUNREACH, true},
      {"EPERM", EPERM, true},
      {"ETIMEDOUT", ETIMEDOUT, true},
      {"ECONNRESET", ECONNRESET, true},
      {"ENOSR", ENOSR, true},
      {"ESOCKTNOSUPPORT", ESOCKTNOSUPPORT, true},
      {"EPROTONOSUPPORT", EPROTONOSUPPORT, true},
      {"EBADF", EBADF, false},
      {"EFAULT", EFAULT, false},
      {"EINVAL", EINVAL, false},
      {"ENOTSOCK", ENOTSOCK, false},
  };
  // Errors that pass must be retried, with the server still running and no error recorded. Any
  // other error stops the server after the first accept, and its message becomes the status error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const boost::system::error_code error(c.error, boost::system::system_category());
    std::atomic<int> accepts{0};
    // The first two accepts meet the error, as while the process is out of descriptors.
    start({.accept_fault = [&] { return ++accepts <= 2 ? error : boost::system::error_code(); }});
    if (c.passes) {
      // Passes once a third accept has been asked for, which shows that the server went on after
      // both faults.
      ASSERT_TRUE(comes_true([&] { return accepts > 2; }));
      EXPECT_EQ(http_get(port(), "/app.js").status, 200u);
      EXPECT_TRUE(phone_server_status().running);
      EXPECT_EQ(phone_server_status().last_error, std::nullopt);
    } else {
      ASSERT_TRUE(comes_true([] { return !phone_server_status().running; }));
      EXPECT_EQ(phone_server_status().last_error, "The phone server stopped: " + error.message());
      // Exactly one accept means the server did not retry after a fatal error.
      EXPECT_EQ(accepts, 1);
    }
    server_.reset();  // before the count it reads
  }
}

TEST_F(PhoneServer, AConnectionAbortedInTheQueueLeavesTheNextOneAnswered) {
  for (const int error : {ECONNABORTED, EPROTO}) {
    SCOPED_TRACE(error);
    // Each error gets a fresh server and a zeroed count, so the wait below sees only this server.
    server_.reset();
    accepts_found_none = 0;
    start({});
    // Connected only once the server waits for a connection, so that its arrival is the one wake-up
    // the server gets. A connection reset while it waited in the queue fails accept; the next one
    // queued must be taken without waiting for yet another to arrive.
    ASSERT_TRUE(comes_true([] { return accepts_found_none > 0; }));
    accept_failures_to_give = error;
    asio::io_context context;
    // An empty source address connects with no chosen source.
    asio::ip::tcp::socket queued = connect_from(context, "", port());
    http::request<http::empty_body> request(verb::get, "/app.js", 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(queued, request);
    pollfd ready{queued.native_handle(), POLLIN, 0};
    // Waits up to 10 s for the answer. Without the next queued connection being taken, no answer
    // would come.
    ASSERT_EQ(::poll(&ready, 1, 10'000), 1);
    // The override consumed the error, so an accept did fail before this connection was taken.
    EXPECT_EQ(accept_failures_to_give, 0);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(queued, buffer, response);
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_TRUE(phone_server_status().running);
  }
}

TEST_F(PhoneServer, AJobThatThrowsMidTransactionIs500AndTheNextJobRuns) {
  asio::io_context context;
  asio::thread_pool pool(1);
  // A one-thread pool runs both jobs in turn on the same thread and database.
  phone_http::ServerState server{app_, pool, {}, {}};
  std::vector<std::expected<int, ApiError>> results;
  auto throwing = [](AppState&, db::Db& db) -> std::expected<int, AppError> {
    (void)db.exec("BEGIN; INSERT INTO settings (key, value) VALUES ('x', 'y')");
    throw std::runtime_error("boom");
  };
  auto counting = [](AppState&, db::Db& db) -> std::expected<int, AppError> {
    // value_or(-1) gives -1 when there is no row. The expected 0 shows the insert was rolled back.
    return static_cast<int>(TRY(db.one_int("SELECT count(*) FROM settings WHERE key = 'x'")).value_or(-1));
  };
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        results.push_back(co_await phone_http::run_job<int>(server, throwing));
        results.push_back(co_await phone_http::run_job<int>(server, counting));
      },
      asio::detached);
  // run returns once the coroutine has finished both jobs; join then waits for the pool to go
  // idle.
  context.run();
  pool.join();
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().status(), 500u);
  EXPECT_EQ(results[0].error().body(),
            R"({"kind":"failed","message":"The office PC had a problem. Try again."})");
  EXPECT_EQ(results[1], 0);
  EXPECT_FALSE(db().in_transaction());
}

TEST(PhoneJsonBody, ReadsOnlyJsonObjectsOnceEach) {
  struct Case {
    const char* name;
    const char* type;
    std::string body;
    unsigned status;  // 0: read
  };
  // Media types match without regard to case, with parameters and with a +json suffix, but a bare
  // suffix is not enough. Syntax and encoding faults give 400, and a non-object or a key repeated
  // within one object, at any depth, gives 422.
  const Case cases[] = {
      {"plain", "application/json", R"({"a":1})", 0},
      {"charset", "Application/JSON; charset=utf-8", R"({"a":1})", 0},
      {"suffix", "application/vnd.quorva+json", R"({"a":1})", 0},
      {"text", "text/plain", R"({"a":1})", 415},
      {"bare suffix", "+json", R"({"a":1})", 415},
      {"empty", "application/json", "", 400},
      {"lone surrogate", "application/json", R"({"a":"\ud800"})", 400},
      {"array", "application/json", "[1]", 422},
      {"repeated key", "application/json", R"({"a":1,"a":2})", 422},
      {"repeated inner key", "application/json", R"({"a":{"b":1,"b":1}})", 422},
      {"same key in two objects", "application/json", R"({"a":{"b":1},"c":{"b":1}})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_json_body(c.type, c.body);
    EXPECT_EQ(read ? 0u : read.error().status, c.status);
  }
}

TEST(PhoneJsonBody, WholeNumbersOnlyInTheSigned64BitRange) {
  struct Case {
    const char* body;
    bool read;
  };
  // Only plain whole numbers from -2^63 to 2^63-1 are read. Exponents, decimals, strings, booleans
  // and null all give 422.
  const Case cases[] = {
      {R"({"n":9223372036854775807})", true},
      {R"({"n":-9223372036854775808})", true},
      {R"({"n":9223372036854775808})", false},
      {R"({"n":1e3})", false},
      {R"({"n":1.0})", false},
      {R"({"n":"5"})", false},
      {R"({"n":true})", false},
      {R"({"n":null})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto json = read_json_body("application/json", c.body);
    ASSERT_TRUE(json);
    auto n = BodyFields(*json).integer("n");
    EXPECT_EQ(n.has_value(), c.read);
    if (!n) {
      EXPECT_EQ(n.error().status, 422u);
    }
  }
}

TEST(PhoneTokens, RandomTokensAreHexOfTheAskedLengthAndHashesAreStable) {
  TempDir dir;
  FakePlatform platform(dir.path());
  // Each of the n random bytes becomes two lowercase hex characters.
  for (std::size_t n : {16u, 32u}) {
    auto token = random_token(platform, n);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 2 * n);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // A failing platform random source gives a fault with its reason in the message.
  platform.random_error = "no entropy";
  auto failed = random_token(platform, 16);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Couldn't make a random token: no entropy");
  EXPECT_TRUE(failed.error().is_fault());
  // The hash of a token is compared with a fixed digest, and tokens that differ only in case give
  // different hashes.
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(token_hash("ABC"), token_hash("abc"));
}

}  // namespace
}  // namespace quorva::test
