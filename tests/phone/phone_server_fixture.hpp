#pragma once
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "phone/server.hpp"
#include "support/command_fixture.hpp"

namespace quorva::test {

// One answer of the phone server as a phone sees it.
struct HttpAnswer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// A connection to the server at host from the local address from (the system's choice when empty), so
// that the server sees the client that address names; any 127.x.y.z reaches a server on loopback.
inline boost::asio::ip::tcp::socket connect_from(boost::asio::io_context& context, const std::string& from,
                                                 std::uint16_t port, const std::string& host = "127.0.0.1") {
  namespace asio = boost::asio;
  asio::ip::tcp::socket socket(context, asio::ip::tcp::v4());
  if (!from.empty()) socket.bind({asio::ip::make_address(from), 0});
  socket.connect({asio::ip::make_address(host), port});
  return socket;
}

// A blocking HTTP client on a fresh connection per request.
inline HttpAnswer http_request(std::uint16_t port, boost::beast::http::verb method, const std::string& target,
                               const std::map<std::string, std::string>& headers = {},
                               const std::string& body = "", const std::string& host = "127.0.0.1",
                               const std::string& from = "") {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context context;
  asio::ip::tcp::socket socket = connect_from(context, from, port, host);
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, host);
  for (const auto& [name, value] : headers)
    request.set(name, value);
  request.body() = body;
  if (!body.empty() || method == http::verb::post) request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.skip(method == http::verb::head);
  http::read(socket, buffer, parser);
  HttpAnswer answer;
  answer.status = parser.get().result_int();
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = std::string(field.value());
  }
  answer.body = parser.get().body();
  return answer;
}

inline HttpAnswer http_get(std::uint16_t port, const std::string& target,
                           const std::map<std::string, std::string>& headers = {}) {
  return http_request(port, boost::beast::http::verb::get, target, headers);
}

inline HttpAnswer http_post_json(std::uint16_t port, const std::string& target, const std::string& body,
                                 std::map<std::string, std::string> headers = {}) {
  headers.emplace("Content-Type", "application/json");
  return http_request(port, boost::beast::http::verb::post, target, headers, body);
}

// Waits, up to ten seconds, until the condition holds; whether it does.
template <class Condition>
bool comes_true(Condition condition) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A started program with its phone server on a free loopback port.
class PhoneServerFixture : public CommandFixture {
 protected:
  explicit PhoneServerFixture(std::optional<std::time_t> clock_at = std::nullopt)
      : CommandFixture(clock_at) {}
  void SetUp() override {
    CommandFixture::SetUp();
    start({});
  }
  void TearDown() override {
    server_.reset();
    CommandFixture::TearDown();
  }
  void start(PhoneServerConfig config) {
    server_.reset();
    if (config.port == kPhonePort) config.port = 0;
    config.address = config.address == "0.0.0.0" ? "127.0.0.1" : config.address;
    server_ = start_phone_server(app_, config);
    ASSERT_NE(server_->port(), 0);
  }
  std::uint16_t port() const { return server_->port(); }

  std::unique_ptr<PhoneServer> server_;
};

}  // namespace quorva::test
