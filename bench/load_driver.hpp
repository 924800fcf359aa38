#pragma once
#include <atomic>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Keep-alive HTTP clients on loopback that put load on the phone server: each connection sends its
// next request as soon as the answer to the last one has arrived, and every answer's latency is kept.
// Each connection comes from an address of its own, as each phone does.
namespace quorva::bench {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
// The request that a connection sends on its turn (0, 1, 2, ... on that connection).
using RequestMaker = std::function<HttpRequest(int connection, std::int64_t turn)>;

struct LoadResult {
  std::int64_t answered = 0;
  double seconds = 0;
  std::vector<double> latencies_ms;  // sorted
  std::map<unsigned, std::int64_t> statuses;
  std::int64_t marked = 0;  // answers whose body holds the marker
  std::string failure;      // the first connection or read error, if any

  double per_second() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
  double percentile_ms(double p) const;
};

struct LoadPlan {
  int connections = 50;
  std::int64_t requests = 10'000;                // in all, shared out as the connections ask for them
  const std::atomic<bool>* stop = nullptr;       // when set, runs until it turns true instead
  std::string marker;                            // counted in the bodies when not empty
  std::atomic<std::int64_t>* answers = nullptr;  // when set, counts each answer as it arrives
  int client_threads = 2;
};

LoadResult run_load(std::uint16_t port, const LoadPlan& plan, const RequestMaker& make);

// A request with the headers that every phone sends.
HttpRequest phone_request(boost::beast::http::verb method, std::string target, std::string body = {});

// One request on a connection of its own, for setting up; the answer's status and body.
std::pair<unsigned, std::string> http_once(std::uint16_t port, HttpRequest request);

}  // namespace quorva::bench
